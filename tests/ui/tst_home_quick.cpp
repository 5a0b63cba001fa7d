// The Home cards' views over the real coordinator and fakes, driven by the tests in qml/.

#include "HomeFixture.h"
#include "QuickTestSetup.h"

#include <QQmlContext>
#include <QStandardPaths>
#include <QtQuickTest>
#include <memory>

// What the QML tests may do to the fakes behind the coordinator.
class HomeDriver : public QObject {
    Q_OBJECT
public:
    explicit HomeDriver(HomeFixture &fixture) : m_fixture(fixture) {}

    Q_INVOKABLE void prepareModel() { m_fixture.prepareModel(); }
    Q_INVOKABLE void failModelSetup(const QString &reason) { m_fixture.failModelSetup(reason); }
    // The speech model preparations the coordinator asked for.
    Q_INVOKABLE int modelPreparations() const { return int(m_fixture.base.transcriber.prepared.size()); }
    // Projects and people the fake tracker lists for Linear, some with names that read as
    // markup to a rich-text control.
    Q_INVOKABLE void offerLinearTeam()
    {
        m_fixture.base.tickets->projects[TicketSystem::linear] = {{QStringLiteral("T1"), QStringLiteral("Core")},
                                                                  {QStringLiteral("T2"), QStringLiteral("R&D")}};
        m_fixture.base.tickets->assignees[TicketSystem::linear] = {
            {QStringLiteral("U1"), QStringLiteral("Dana")},
            {QStringLiteral("U2"), QStringLiteral("<img src=\"x.png\">Bob")},
            {QStringLiteral("U3"), QStringLiteral("<font color=\"red\" size=\"7\">Eve</font>")}};
    }
    // A slow tracker: pushes wait until released.
    Q_INVOKABLE void holdPushes() { m_fixture.base.tickets->gate.closed = true; }
    Q_INVOKABLE void releasePushes() { m_fixture.base.tickets->gate.open(); }
    Q_INVOKABLE QString statusText() const { return m_fixture.vm.statusText(); }
    Q_INVOKABLE QStringList pushedTitles() const
    {
        QStringList titles;
        for (const TicketDraft &draft : m_fixture.base.tickets->drafts)
            titles.append(draft.title);
        return titles;
    }
    Q_INVOKABLE void storeSampleMeeting()
    {
        Meeting sample;
        sample.title = QStringLiteral("Sample — Sprint planning");
        sample.tags = {QStringLiteral("Sample")};
        m_fixture.base.store.add(sample);
    }
    Q_INVOKABLE QString clipboardText() const { return m_fixture.clipboard.text(); }
    // Where the tests leave pictures of the cards in their main states ("" for none): the
    // folder named by QUORVELLA_SCREENSHOTS, which scripts/screenshots sets.
    Q_INVOKABLE QString screenshotFolder() const { return qEnvironmentVariable("QUORVELLA_SCREENSHOTS"); }
    Q_INVOKABLE int recordingsStarted() const { return m_fixture.base.recorder.starts; }
    // A finished meeting's transcript of `lines` lines: the user's even lines, the call's odd
    // ones, every tenth of those named "Priya"; line i says "Line i".
    Q_INVOKABLE void showTranscript(int lines)
    {
        Transcript transcript;
        for (int i = 0; i < lines; ++i) {
            TranscriptSegment segment;
            segment.start = i * 2.0;
            segment.speaker = i % 2 == 0 ? Speaker::you : Speaker::others;
            segment.text = QStringLiteral("Line %1").arg(i);
            if (i % 20 == 1)
                segment.speakerName = QStringLiteral("Priya");
            transcript.segments.append(segment);
        }
        m_fixture.vm.transcriptModel()->setTranscript(transcript);
        m_fixture.page.transcript()->refresh();
    }

private:
    HomeFixture &m_fixture;
};

class HomeQuickSetup : public QuickTestSetup {
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        QuickTestSetup::applicationAvailable();
        QStandardPaths::setTestModeEnabled(true);
        m_fixture = std::make_unique<HomeFixture>();
        m_fixture->vm.configure(m_fixture->base.config);
        m_driver = std::make_unique<HomeDriver>(*m_fixture);
        HomePage::provide(&m_fixture->page);
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QuickTestSetup::qmlEngineAvailable(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("driver"), m_driver.get());
    }
    void cleanupTestCase()
    {
        m_driver.reset();
        m_fixture.reset();
    }

private:
    std::unique_ptr<HomeFixture> m_fixture;
    std::unique_ptr<HomeDriver> m_driver;
};

QUICK_TEST_MAIN_WITH_SETUP(home_quick, HomeQuickSetup)
#include "tst_home_quick.moc"
