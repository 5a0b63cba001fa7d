#include "KeychainQueue.h"

#include "Logging.h"

#include <QDebug>
#include <QList>

KeychainQueue::KeychainQueue(Keychain &keychain) : m_keychain(&keychain), m_thread(std::make_unique<QThreadPool>())
{
    m_thread->setMaxThreadCount(1);
}

KeychainQueue::~KeychainQueue()
{
    if (m_thread->waitForDone(endWaitMs))
        return;
    qCWarning(lcQuorvella).noquote() << "the keyring has not answered; going on without waiting for it";
    m_thread->clear();
    // A pool's end waits for its threads: this one is kept, and its call, until the process ends.
    static QList<QThreadPool *> abandoned;
    abandoned.append(m_thread.release());
}
