#pragma once

#include "RecordCard.h"
#include "SummaryCard.h"
#include "TaskQueueCard.h"
#include "TranscriptCard.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class Clipboard;
class QJSEngine;
class QQmlEngine;
class UrlOpener;

// What the Home cards need of the desktop. Everything referenced must outlive the page.
struct HomeDesktop {
    Clipboard &clipboard;
    UrlOpener &urlOpener;
};

// The Home page's four cards over the coordinator: `Home.record`, `Home.transcript`,
// `Home.summary` and `Home.queue` in QML. The application (or a test, over fakes) makes one and
// provides it before loading any view. Main thread only.
class HomePage : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Home)
    QML_SINGLETON
    Q_PROPERTY(AppViewModel *vm READ vm CONSTANT)
    Q_PROPERTY(RecordCard *record READ record CONSTANT)
    Q_PROPERTY(TranscriptCard *transcript READ transcript CONSTANT)
    Q_PROPERTY(SummaryCard *summary READ summary CONSTANT)
    Q_PROPERTY(TaskQueueCard *queue READ queue CONSTANT)

public:
    HomePage(AppViewModel &vm, HomeDesktop desktop, QObject *parent = nullptr);

    // QML's `Home` is the page provided last.
    static void provide(HomePage *page);
    static HomePage *create(QQmlEngine *, QJSEngine *);

    AppViewModel *vm() const { return &m_vm; }
    RecordCard *record() { return &m_record; }
    TranscriptCard *transcript() { return &m_transcript; }
    SummaryCard *summary() { return &m_summary; }
    TaskQueueCard *queue() { return &m_queue; }

private:
    AppViewModel &m_vm;
    RecordCard m_record;
    TranscriptCard m_transcript;
    SummaryCard m_summary;
    TaskQueueCard m_queue;
};
