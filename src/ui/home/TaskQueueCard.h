#pragma once

#include "AppViewModel.h"
#include "HomeCards.h"

#include <QIdentityProxyModel>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class UrlOpener;

// The queued tasks with what a task card shows beyond the task: its id under a name QML allows
// ("id" is taken), the picker positions of its type and priority, its source line as text,
// and the ticket link when it can be opened.
class TaskCards : public QIdentityProxyModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { TaskIdRole = Qt::UserRole + 100, TypeIndexRole, PriorityIndexRole, SourceTextRole, TicketLinkRole };

    using QIdentityProxyModel::QIdentityProxyModel;

    // The pushed task's address when it is a web address that a browser can open; else empty.
    static QString ticketLink(const std::optional<QString> &pushedURL);
    // The naming of the transcript card, which the source lines follow.
    void setNaming(const SpeakerNaming &naming);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    SpeakerNaming m_naming;
};

struct TaskQueueView {
    Q_GADGET
    QML_VALUE_TYPE(taskQueueView)
    Q_PROPERTY(bool countVisible MEMBER countVisible)
    Q_PROPERTY(QString countText MEMBER countText)
    Q_PROPERTY(int trackerIndex MEMBER trackerIndex)
    Q_PROPERTY(QString projectTitle MEMBER projectTitle)
    Q_PROPERTY(QStringList projectChoices MEMBER projectChoices)
    Q_PROPERTY(int projectIndex MEMBER projectIndex)
    Q_PROPERTY(bool projectEnabled MEMBER projectEnabled)
    Q_PROPERTY(QStringList assigneeChoices MEMBER assigneeChoices)
    Q_PROPERTY(int assigneeIndex MEMBER assigneeIndex)
    Q_PROPERTY(bool assigneeEnabled MEMBER assigneeEnabled)
    Q_PROPERTY(HomeCards::QueueBody body MEMBER body)
    Q_PROPERTY(QString extractingText MEMBER extractingText)
    Q_PROPERTY(QString pushTitle MEMBER pushTitle)
    Q_PROPERTY(bool pushEnabled MEMBER pushEnabled)

public:
    bool countVisible = false;
    QString countText;
    int trackerIndex = 0; // in trackerChoices: 0 is "Select…"
    QString projectTitle;
    QStringList projectChoices;
    int projectIndex = 0; // 0 is "—", no project
    bool projectEnabled = false;
    QStringList assigneeChoices;
    int assigneeIndex = 0; // 0 is "Unassigned"
    bool assigneeEnabled = false;
    HomeCards::QueueBody body = HomeCards::QueueBody::Explainer;
    QString extractingText;
    QString pushTitle;
    bool pushEnabled = false;

    friend bool operator==(const TaskQueueView &, const TaskQueueView &) = default;
};

struct TaskQueueInputs {
    AppViewModel::Phase phase = AppViewModel::Phase::Idle;
    int taskCount = 0;
    bool isExtracting = false;
    std::optional<int> lastExtractCount;
    std::optional<TicketSystem> system;
    QList<Option> projects;
    QString projectId;
    QList<Option> assignees;
    QString defaultAssigneeId;
    QString modelStatus; // the on-device model's status; empty before configure
};

// The Home page's task queue: the tracker, project and default-assignee pickers, and one
// editable card per queued task with its push and delete. Edits and actions go to the
// coordinator by task id. The coordinator and the opener must outlive the card. Main thread only.
class TaskQueueCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by HomePage")
    Q_PROPERTY(TaskCards *cards READ cards CONSTANT)
    Q_PROPERTY(TaskQueueView view READ view NOTIFY viewChanged)
    Q_PROPERTY(QStringList trackerChoices READ trackerChoices CONSTANT)
    Q_PROPERTY(QStringList typeChoices READ typeChoices CONSTANT)
    Q_PROPERTY(QStringList priorityChoices READ priorityChoices CONSTANT)

public:
    TaskQueueCard(AppViewModel &vm, UrlOpener &urlOpener, QObject *parent = nullptr);

    static TaskQueueView viewFor(const TaskQueueInputs &inputs);
    // What the card shows now, read from the coordinator.
    TaskQueueInputs inputs() const;
    // How the transcript card names the speakers; the tasks' source lines follow it.
    SpeakerNaming naming() const;
    // "Select…", then every tracker's label in declaration order.
    static QStringList trackerChoices();
    static QStringList typeChoices();
    static QStringList priorityChoices();

    TaskCards *cards() { return &m_cards; }
    TaskQueueView view() const { return m_view; }

    // Picker choices by position in their lists; a change reloads what depends on it.
    Q_INVOKABLE void chooseTracker(int index);
    Q_INVOKABLE void chooseProject(int index);
    Q_INVOKABLE void chooseAssignee(int index);

    Q_INVOKABLE void setTitle(const QString &taskId, const QString &title);
    Q_INVOKABLE void setType(const QString &taskId, int index);
    Q_INVOKABLE void setPriority(const QString &taskId, int index);
    Q_INVOKABLE void deleteTask(const QString &taskId);
    Q_INVOKABLE void push(const QString &taskId);
    Q_INVOKABLE void openTicket(const QString &taskId);
    Q_INVOKABLE void refresh();

signals:
    void viewChanged();

private:
    AppViewModel &m_vm;
    UrlOpener &m_urlOpener;
    TaskCards m_cards;
    TaskQueueView m_view;
};
