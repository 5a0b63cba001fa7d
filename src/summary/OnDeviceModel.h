#pragma once

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

// What a conversation takes of the on-device model's context.
struct ChatTokenCount {
    QList<qsizetype> messages; // the tokens of each message, in order, as the model's chat template writes it
    // The most the messages may take together: the model's context less the template's own
    // tokens and room for a reply of full length.
    qsizetype limit = 0;
};

// The on-device language model as the summarizer and the assistant use it. The model is
// loaded once, on the first `prepare` (or the first request); `status` tells the
// interface what loading is doing. Main thread only; generation runs off it.
class OnDeviceModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString failure READ failure NOTIFY statusChanged)
public:
    using QObject::QObject;

    virtual QString status() const = 0;
    // Why the last load failed, for the user; "" unless it did. The next load clears it.
    virtual QString failure() const = 0;
    virtual bool isReady() const = 0;
    // Loads the model unless it is loaded. Throws on a failed download or load.
    virtual QCoro::Task<> prepare() = 0;
    // One completion for a system and a user text; "" when no model could be loaded.
    virtual QCoro::Task<QString> complete(QString system, QString user) = 0;
    // The reply to a conversation of {"role", "content"} messages.
    virtual QCoro::Task<QString> chat(QList<QMap<QString, QString>> messages) = 0;
    // Counts the tokens of a conversation as `chat` would send it; loads the model first
    // and throws as `prepare` does. An empty count when no model could be loaded.
    virtual QCoro::Task<ChatTokenCount> countChatTokens(QList<QMap<QString, QString>> messages) = 0;

signals:
    void statusChanged();
};
