#pragma once

#include "CaptureAvailability.h"
#include "Clipboard.h"
#include "FileReveal.h"
#include "MailComposer.h"
#include "NotificationServer.h"
#include "ReduceMotion.h"
#include "UrlOpener.h"

#include <QList>
#include <QStringList>

// In-memory stand-ins for the desktop seams: they record what they were asked and answer
// what the test set.

class FakeUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return result;
    }
    QList<QUrl> opened;
    bool result = true;
};

class FakeClipboard final : public Clipboard {
public:
    void setText(const QString &text) override { m_text = text; }
    QString text() const override { return m_text; }

private:
    QString m_text;
};

class FakeFileReveal final : public FileReveal {
public:
    QCoro::Task<bool> reveal(QString filePath) override
    {
        revealed.append(filePath);
        co_return result;
    }
    QStringList revealed;
    bool result = true;
};

class FakeMailComposer final : public MailComposer {
public:
    struct Message {
        QString subject;
        QString filePath;
    };
    QCoro::Task<bool> composeWithAttachment(QString subject, QString filePath) override
    {
        messages.append({subject, filePath});
        co_return result;
    }
    QList<Message> messages;
    bool result = true;
};

class FakeReduceMotion final : public ReduceMotion {
    Q_OBJECT
public:
    using ReduceMotion::ReduceMotion;
    bool reduceMotion() const override { return m_reduceMotion; }
    void set(bool reduce)
    {
        if (reduce == m_reduceMotion)
            return;
        m_reduceMotion = reduce;
        Q_EMIT reduceMotionChanged();
    }

private:
    bool m_reduceMotion = false;
};

class FakeCaptureAvailability final : public CaptureAvailability {
public:
    bool callSoundAvailable() override { return callSound; }
    bool microphoneAvailable() override { return microphone; }
    bool callSound = true;
    bool microphone = true;
};

class FakeNotificationServer final : public NotificationServer {
public:
    bool isAvailable() override { return available; }
    bool available = true;
};
