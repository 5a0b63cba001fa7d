#pragma once

#include "AuthUser.h"
#include "CoordinatorFakes.h"
#include "FakeDesktop.h"
#include "HomePage.h"
#include "TaskOutcome.h"
#include "TranscriptionService.h"

#include <QTest>

// The Home page over a coordinator of fakes whose speech model reports ready once `prepareModel`
// ran; "Mira Jones" is signed in. Presses of the record button are never taken for a
// double-click here; the test of that rule sets its own clock.
struct HomeFixture {
    HomeFixture()
    {
        AuthUser user{QStringLiteral("u1"), QStringLiteral("mira@example.com"), QStringLiteral("Mira Jones")};
        base.defaults.setValue(QString::fromLatin1(AuthUser::cacheKey), user.toJson());
        page.record()->setDoubleClickInterval(std::chrono::milliseconds(0));
    }

    CoordinatorServices services()
    {
        CoordinatorServices made = base.services();
        made.transcription = &transcription;
        return made;
    }

    void prepareModel()
    {
        QCoro::waitFor(transcription.prepare(QStringLiteral("tiny")));
        QVERIFY(transcription.isModelReady());
    }

    // The speech model's download fails with `reason`.
    void failModelSetup(const QString &reason)
    {
        loader.failure = reason;
        QVERIFY(failureOf(transcription.prepare(QStringLiteral("tiny"))));
        loader.failure.reset();
    }

    CoordinatorFixture base;
    IdleSpeechLoader loader;
    TranscriptionService transcription{loader, base.dir.filePath(QStringLiteral("hub")),
                                       base.dir.filePath(QStringLiteral("Transcripts")), {QStringLiteral("en-US")}};
    AppViewModel vm{services(), CoordinatorFixture::timings(), [this] { return base.now; }};
    FakeClipboard clipboard;
    FakeUrlOpener opener;
    HomePage page{vm, HomeDesktop{clipboard, opener}};
};
