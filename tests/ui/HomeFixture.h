#pragma once

#include "AuthUser.h"
#include "CoordinatorFakes.h"
#include "FakeDesktop.h"
#include "HomePage.h"
#include "AppError.h"
#include "TaskOutcome.h"
#include "TranscriptionService.h"

#include <QTest>

// A speech engine that is never asked for anything: the coordinator's transcriber fake does the
// transcribing; the service only has to report a loaded model.
class IdleSpeechEngine final : public SpeechEngine {
public:
    QList<QList<RecognizedSegment>> transcribe(const QString &, const TrackDecoding &) override { return {}; }
    double completedFraction() const override { return 0; }
};

class IdleSpeechLoader final : public SpeechEngineLoader {
public:
    QCoro::Task<std::shared_ptr<SpeechEngine>> load(SpeechEngineConfig) override
    {
        if (failure)
            throw AppError(*failure);
        co_return std::make_shared<IdleSpeechEngine>();
    }
    std::optional<QString> failure; // why loading fails, as the downloader says it
};

// The Home page over a coordinator of fakes whose speech model reports ready once `prepareModel`
// ran; "Mira Jones" is signed in.
struct HomeFixture {
    HomeFixture()
    {
        AuthUser user{QStringLiteral("u1"), QStringLiteral("mira@example.com"), QStringLiteral("Mira Jones")};
        base.defaults.setValue(QString::fromLatin1(AuthUser::cacheKey), user.toJson());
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
    int accessibilityAsks = 0;
    HomePage page{vm, HomeDesktop{clipboard, opener, [this] { ++accessibilityAsks; }}};
};
