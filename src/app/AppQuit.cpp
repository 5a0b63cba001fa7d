/*
 * Quitting waits until no recording or transcription runs. request() marks a quit as pending and
 * stops a running recording. quitWhenSettled calls the quit function only when the phase is
 * neither Recording nor Transcribing. While a quit is pending, each phaseChanged tries again, so
 * the quit follows the saved transcript.
 */
#include "AppQuit.h"

#include "AppViewModel.h"
#include "Logging.h"

#include <QDebug>
#include <QSystemTrayIcon>

AppQuit::AppQuit(AppViewModel &vm, std::function<void()> quit, std::function<bool()> trayAvailable, QObject *parent)
    : QObject(parent), m_vm(vm), m_quit(std::move(quit)), m_trayAvailable(std::move(trayAvailable))
{
    connect(&m_vm, &AppViewModel::phaseChanged, this, [this] {
        if (m_pending)
            quitWhenSettled();
    });
}

bool AppQuit::systemTrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void AppQuit::request()
{
    // m_pending is never reset, so a later request, such as Ctrl+Q pressed twice, returns here
    // instead of toggling the recording again.
    if (m_pending)
        return;
    m_pending = true;
    if (m_vm.phase() == AppViewModel::Phase::Recording) {
        qCInfo(lcQuorvella).noquote() << "quitting once the running recording is transcribed and saved";
        m_vm.toggleRecording();
    }
    quitWhenSettled();
}

void AppQuit::lastWindowClosed()
{
    if (!m_trayAvailable())
        request();
}

void AppQuit::quitWhenSettled()
{
    const AppViewModel::Phase phase = m_vm.phase();
    if (phase == AppViewModel::Phase::Recording || phase == AppViewModel::Phase::Transcribing)
        return;
    m_quit();
}
