/*
 * Drives first-run setup: the current step, a repeating re-check of the setup conditions, and the
 * choices made along the way. setApp hands it its services once. start returns to the welcome
 * step, checks at once and then on a timer until stop or finish. Each re-check runs the device and
 * notification probes on the thread pool and the accessibility probe through runOnTreeThread, then
 * writes the combined answers into m_checks.
 */
#include "SetupFlow.h"

#include "Accessibility.h"
#include "AppConfig.h"
#include "CaptureAvailability.h"
#include "NotificationServer.h"
#include "SettingsForm.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QtConcurrent>

// With empty services, recheck returns early until setApp fills them in.
SetupFlow::SetupFlow(QObject *parent) : SetupFlow(Services{}, parent) {}

SetupFlow::SetupFlow(Services services, QObject *parent) : QObject(parent), m_services(services)
{
    m_timer.setInterval(recheckMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &SetupFlow::recheck);
}

void SetupFlow::setApp(AppEnvironment *app)
{
    // Only the first non-null app is taken; later calls are ignored.
    if (m_app || !app)
        return;
    m_app = app;
    const AppEnvironment::Objects &objects = app->objects();
    m_services = {objects.config, objects.capture, objects.notifications, objects.accessibility};
    Q_EMIT appChanged();
}

void SetupFlow::start()
{
    if (m_step != Step::Welcome) {
        m_step = Step::Welcome;
        Q_EMIT stepChanged();
    }
    recheck();
    m_timer.start();
}

void SetupFlow::stop() { m_timer.stop(); }

void SetupFlow::advance(int delta)
{
    const int next = int(m_step) + delta;
    // A step past either end, or a zero delta, changes nothing.
    if (next < 0 || next >= stepCount() || next == int(m_step))
        return;
    m_step = Step(next);
    Q_EMIT stepChanged();
}

void SetupFlow::recheck()
{
    // A re-check that is still waiting for an answer is not doubled up.
    if (m_checking || !m_services.capture)
        return;
    // Cleared only when the answers come back, so timer ticks that arrive meanwhile are dropped.
    m_checking = true;
    // The coroutine gets a guarded pointer and its own copy of the services, since it outlives
    // this call.
    [](QPointer<SetupFlow> self, Services services) -> QCoro::Task<> {
        QFuture<SetupChecks::States> devices = QtConcurrent::run([services] {
            SetupChecks::States states;
            states.callSound = services.capture->callSoundAvailable();
            states.microphone = services.capture->microphoneAvailable();
            states.notifications = services.notifications->isAvailable();
            return states;
        });
        QFuture<bool> accessibility = runOnTreeThread(*services.accessibility, [services] {
            return services.accessibility->isTrusted(false);
        });
        // Both probes were started before this first wait, so they run side by side.
        SetupChecks::States states = co_await devices;
        states.accessibility = co_await accessibility;
        // The flow may have been destroyed during the waits; in that case nothing of it is
        // touched.
        if (!self)
            co_return;
        self->m_checking = false;
        self->m_checks.apply(states);
    }(this, m_services);
}

void SetupFlow::grant(const QString &checkId)
{
    if (checkId == QLatin1String("accessibility")) {
        Accessibility *accessibility = m_services.accessibility;
        // Asking switches accessibility on when it is off; the next re-check shows it.
        runOnTreeThread(*accessibility, [accessibility] { return accessibility->isTrusted(true); });
    }
    // For any other id, granting just re-checks.
    recheck();
}

QVariantList SetupFlow::languageChoices() { return SettingsForm::languageChoices(); }

QUrl SetupFlow::transcriptsFolderURL() const { return m_services.config->transcriptsFolderURL(); }

void SetupFlow::chooseTranscriptsFolder(const QUrl &folder)
{
    // A non-local URL is ignored and leaves the folder as it was.
    if (folder.isLocalFile())
        m_services.config->setTranscriptsFolderPath(folder.toLocalFile());
}

void SetupFlow::finish(bool wantsTour)
{
    // The timer stops before finished is emitted.
    stop();
    Q_EMIT finished(wantsTour);
}

QString SetupFlow::modelStatusLine(const QString &status)
{
    // An empty status shows a placeholder line instead.
    return status.isEmpty() ? QStringLiteral("Setting up…") : status;
}
