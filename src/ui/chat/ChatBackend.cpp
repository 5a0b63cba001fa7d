#include "ChatBackend.h"

#include "Blanks.h"

ChatBackend::ChatBackend(QObject *parent) : QObject(parent) {}

void ChatBackend::setVm(AppViewModel *vm)
{
    if (m_vm == vm)
        return;
    if (m_vm) {
        disconnect(m_vm, nullptr, this, nullptr);
        disconnect(m_vm->chatModel(), nullptr, this, nullptr);
    }
    m_vm = vm;
    if (m_vm) {
        connect(m_vm, &AppViewModel::isChattingChanged, this, &ChatBackend::canSendChanged);
        ChatListModel *chat = m_vm->chatModel();
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(chat, signal, this, &ChatBackend::hasMessagesChanged);
        connect(chat, &QAbstractItemModel::modelReset, this, &ChatBackend::hasMessagesChanged);
    }
    Q_EMIT vmChanged();
    Q_EMIT canSendChanged();
    Q_EMIT hasMessagesChanged();
}

void ChatBackend::setInput(const QString &text)
{
    if (text == m_input)
        return;
    m_input = text;
    Q_EMIT inputChanged();
    Q_EMIT canSendChanged();
}

bool ChatBackend::canSend() const
{
    return m_vm && !m_vm->isChatting() && !trimBlanks(m_input).isEmpty();
}

bool ChatBackend::hasMessages() const
{
    return m_vm && m_vm->chatModel()->rowCount() > 0;
}

QStringList ChatBackend::suggestions()
{
    return {QStringLiteral("What were the key decisions?"), QStringLiteral("List the action items."),
            QStringLiteral("Draft a follow-up email.")};
}

void ChatBackend::send()
{
    const QString question = m_input;
    setInput(QString());
    if (m_vm)
        m_vm->beginSendChat(question);
}

void ChatBackend::ask(const QString &suggestion)
{
    setInput(suggestion);
    send();
}

void ChatBackend::clear()
{
    if (m_vm)
        m_vm->clearChat();
}
