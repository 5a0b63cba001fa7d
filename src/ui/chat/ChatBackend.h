#pragma once

#include "AppViewModel.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>

// The state behind the assistant's chat sheet: the text being typed. The conversation and the
// answering belong to the coordinator, so closing and reopening the sheet keeps them.
class ChatBackend : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppViewModel *vm READ vm WRITE setVm NOTIFY vmChanged)
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)
    // The input holds more than spaces and tabs and no answer is being written.
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
    Q_PROPERTY(bool hasMessages READ hasMessages NOTIFY hasMessagesChanged)
    Q_PROPERTY(QStringList suggestions READ suggestions CONSTANT)
public:
    explicit ChatBackend(QObject *parent = nullptr);

    AppViewModel *vm() const { return m_vm; }
    void setVm(AppViewModel *vm);
    QString input() const { return m_input; }
    void setInput(const QString &text);
    bool canSend() const;
    bool hasMessages() const;
    static QStringList suggestions();

    // Hands the input, untrimmed, to the coordinator and empties the field in every case; the
    // coordinator drops blank questions and questions asked while it answers.
    Q_INVOKABLE void send();
    // Asks a suggestion at once.
    Q_INVOKABLE void ask(const QString &suggestion);
    // Empties the conversation; an answer being written still arrives.
    Q_INVOKABLE void clear();

signals:
    void vmChanged();
    void inputChanged();
    void canSendChanged();
    void hasMessagesChanged();

private:
    QPointer<AppViewModel> m_vm;
    QString m_input;
};
