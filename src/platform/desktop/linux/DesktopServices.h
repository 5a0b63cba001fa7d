#pragma once

#include "CaptureAvailability.h"
#include "Clipboard.h"
#include "FileReveal.h"
#include "MailComposer.h"
#include "NotificationServer.h"
#include "ReduceMotion.h"
#include "UrlOpener.h"

#include <QDBusVariant>

// The desktop seams on a Linux session: Qt's own services, D-Bus and PulseAudio.

class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl &url) override;
};

// Needs a running QGuiApplication.
class SystemClipboard final : public Clipboard {
public:
    void setText(const QString &text) override;
    QString text() const override;
};

// The file manager's org.freedesktop.FileManager1.ShowItems; without one, xdg-open opens the
// folder, and its answer tells whether anything took it.
class FileManagerReveal final : public FileReveal {
public:
    QCoro::Task<bool> reveal(QString filePath) override;
};

// xdg-email with the file as an attachment; the arguments go to it as a list, never through a
// shell. Mail programs read parts of the subject and the file's name as their own syntax
// (Thunderbird's compose string), so callers hand over only texts made safe for that.
class XdgMailComposer final : public MailComposer {
public:
    QCoro::Task<bool> composeWithAttachment(QString subject, QString filePath) override;
};

// GNOME's "enable-animations", read through the desktop portal's settings and followed as it
// changes. Animations are on until the portal answers, and stay on without one.
class PortalReduceMotion final : public ReduceMotion {
    Q_OBJECT
public:
    explicit PortalReduceMotion(QObject *parent = nullptr);
    bool reduceMotion() const override { return m_reduceMotion; }

private slots:
    void settingChanged(const QString &settingsNamespace, const QString &key, const QDBusVariant &value);

private:
    void apply(const QVariant &enableAnimations);
    bool m_reduceMotion = false;
    bool m_changeSeen = false;
};

// Asks the PulseAudio (or PipeWire pulse) server for its default output and input.
class PulseCaptureAvailability final : public CaptureAvailability {
public:
    bool callSoundAvailable() override;
    bool microphoneAvailable() override;
};

// A notification server is registered on the session bus, or can be started by it.
class DBusNotificationServer final : public NotificationServer {
public:
    bool isAvailable() override;
};
