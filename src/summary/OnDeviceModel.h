#pragma once

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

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

signals:
    void statusChanged();
};
