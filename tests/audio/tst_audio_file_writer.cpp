#include "AppError.h"
#include "AudioFileWriter.h"
#include "FileSizeLimit.h"
#include "TrackFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <new>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Counts the allocations of this thread while `t_countAllocations` is set.
thread_local bool t_countAllocations = false;
thread_local int t_allocations = 0;

void *operator new(std::size_t size)
{
    if (t_countAllocations)
        ++t_allocations;
    if (void *memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void *memory) noexcept
{
    std::free(memory);
}

void operator delete(void *memory, std::size_t) noexcept
{
    std::free(memory);
}

// The filter of the resampler (libsamplerate's fastest sinc converter) holds back this many
// output frames, which come out only with later input.
constexpr qint64 resamplerDelayFrames = 19;

class AudioFileWriterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_folder.isValid()); }

    void convertsEveryFormatTo16kMonoFloat_data()
    {
        QTest::addColumn<AudioFormat>("format");
        QTest::addColumn<bool>("sine");
        QTest::addColumn<double>("level");
        QTest::addColumn<qint64>("expectedFrames");
        QTest::addColumn<float>("expectedPeak");
        QTest::addColumn<float>("peakTolerance");

        // One second of each; a sine's peak survives resampling up to the filter's ripple.
        QTest::newRow("48 kHz stereo float") << AudioFormat{48'000, 2, SampleType::float32} << true << 0.5
                                             << 16'000 - resamplerDelayFrames << 0.5f << 0.001f;
        QTest::newRow("44.1 kHz mono int16") << AudioFormat{44'100, 1, SampleType::int16} << true << 0.5
                                             << 16'000 - resamplerDelayFrames << 0.5f << 0.001f;
        QTest::newRow("16 kHz mono float, written as it is")
            << AudioFormat{16'000, 1, SampleType::float32} << false << -0.75 << qint64(16'000) << 0.75f << 0.0f;
        QTest::newRow("16 kHz stereo int16, mixed only")
            << AudioFormat{16'000, 2, SampleType::int16} << false << -0.75 << qint64(16'000) << 0.75f << 0.0f;
        QTest::newRow("16 kHz mono int32, scaled only")
            << AudioFormat{16'000, 1, SampleType::int32} << false << 0.25 << qint64(16'000) << 0.25f << 0.0f;
    }

    void convertsEveryFormatTo16kMonoFloat()
    {
        QFETCH(AudioFormat, format);
        QFETCH(bool, sine);
        QFETCH(double, level);
        QFETCH(qint64, expectedFrames);
        QFETCH(float, expectedPeak);
        QFETCH(float, peakTolerance);

        const qint64 frames = qint64(format.sampleRate);
        const TestSignal signal = sine ? sineSignal(format, frames, 440, level) : constantSignal(format, frames, level);
        const QString path = newPath();
        {
            AudioFileWriter writer(path);
            // Blocks of a tenth of a second, as a capture hands them over.
            for (qint64 first = 0; first < frames; first += frames / 10)
                writer.append(signal.block(first, frames / 10));
            QCOMPARE(writer.frameCount(), expectedFrames);
            QVERIFY2(std::abs(writer.peak() - expectedPeak) <= peakTolerance, qPrintable(QString::number(writer.peak())));
        }
        const TrackFile track = readTrackFile(path);
        QVERIFY(track.isFloatWave);
        QCOMPARE(track.sampleRate, 16'000);
        QCOMPARE(track.channels, 1);
        QCOMPARE(qint64(track.samples.size()), expectedFrames);
        if (!sine) {
            for (float sample : track.samples)
                QCOMPARE(sample, float(level));
        }
    }

    // A resampler rebuilt for each block would lose its delay again with every block.
    void keepsOneResamplerPerFormat()
    {
        AudioFileWriter writer(newPath());
        const TestSignal at48k = sineSignal({48'000, 2, SampleType::float32}, 48'000, 300, 0.5);
        for (qint64 first = 0; first < 48'000; first += 960)
            writer.append(at48k.block(first, 960));
        QCOMPARE(writer.frameCount(), 16'000 - resamplerDelayFrames);

        // A new format gets a new resampler, with its own delay, and keeps it.
        const TestSignal at44k = sineSignal({44'100, 1, SampleType::float32}, 44'100, 300, 0.5);
        for (qint64 first = 0; first < 44'100; first += 882)
            writer.append(at44k.block(first, 882));
        QCOMPARE(writer.frameCount(), 2 * (16'000 - resamplerDelayFrames));
    }

    // Appending runs on the audio thread, which must not wait for the allocator.
    void appendsWithoutAllocatingOnceWarm()
    {
        AudioFileWriter writer(newPath());
        for (const AudioFormat &format : {AudioFormat{48'000, 2, SampleType::float32}, AudioFormat{44'100, 1, SampleType::int16},
                                          AudioFormat{16'000, 2, SampleType::int32}}) {
            const TestSignal signal = sineSignal(format, qint64(format.sampleRate) / 50 * 10, 440, 0.5);
            const qint64 blockFrames = qint64(format.sampleRate) / 50;
            writer.append(signal.block(0, blockFrames));
            t_allocations = 0;
            t_countAllocations = true;
            for (qint64 first = blockFrames; first < signal.frames; first += blockFrames)
                writer.append(signal.block(first, blockFrames));
            t_countAllocations = false;
            QCOMPARE(t_allocations, 0);
        }
        QVERIFY(writer.frameCount() > 0);
    }

    void recordsTheTimeOfTheFirstWrittenFrames()
    {
        const WallTime firstWrite = WallTime(std::chrono::seconds(1'718'000'000));
        WallTime now = firstWrite - std::chrono::seconds(5);
        AudioFileWriter writer(newPath(), [&] { return now; });

        // A few frames stay inside the resampler's filter: nothing is written yet.
        const TestSignal signal = sineSignal({48'000, 2, SampleType::float32}, 4'800, 440, 0.5);
        writer.append(signal.block(0, 10));
        QCOMPARE(writer.frameCount(), 0);
        QCOMPARE(writer.firstSampleAt(), std::nullopt);

        now = firstWrite;
        writer.append(signal.block(10, 4'790));
        QVERIFY(writer.frameCount() > 0);
        now = firstWrite + std::chrono::seconds(1);
        writer.append(signal.block(0, 4'800));
        QCOMPARE(writer.firstSampleAt(), firstWrite);
    }

    void peakIsTheLargestAbsoluteSample()
    {
        AudioFileWriter writer(newPath());
        const AudioFormat target{16'000, 1, SampleType::float32};
        writer.append(constantSignal(target, 1'600, 0).block());
        QCOMPARE(writer.peak(), 0.0f);
        const float samples[] = {0.1f, -0.75f, 0.5f};
        writer.append(AudioBlock{target, samples, 3});
        QCOMPARE(writer.peak(), 0.75f);
        QCOMPARE(writer.frameCount(), 1'603);
    }

    void dropsBlocksItCannotConvert()
    {
        AudioFileWriter writer(newPath());
        for (const AudioFormat &format : {AudioFormat{0, 2, SampleType::float32}, AudioFormat{48'000, 0, SampleType::float32},
                                          AudioFormat{48'000'000, 1, SampleType::float32}}) {
            const std::vector<float> samples(4'096, 0.5f);
            writer.append(AudioBlock{format, samples.data(), 1'024});
        }
        QCOMPARE(writer.frameCount(), 0);
        QCOMPARE(writer.peak(), 0.0f);
    }

    void failedWriteLeavesTheStatisticsAlone()
    {
        const QString path = newPath();
        AudioFileWriter writer(path);
        const AudioFormat target{16'000, 1, SampleType::float32};
        writer.append(constantSignal(target, 1'000, 0.25).block());

        // Let the file grow no further: the next write fails.
        bool threw = false;
        {
            const FileSizeLimit limit(rlim_t(QFileInfo(path).size() + 64));
            try {
                writer.append(constantSignal(target, 16'000, 0.9).block());
            } catch (const AppError &error) {
                threw = error.message().startsWith(QStringLiteral("Could not write the track file"));
            }
        }

        QVERIFY(threw);
        QCOMPARE(writer.frameCount(), 1'000);
        QCOMPARE(writer.peak(), 0.25f);
    }

    void createsAPrivateNewFileOnly()
    {
        const QString path = newPath();
        {
            AudioFileWriter writer(path);
        }
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, 0600u);

        // An existing file is never taken over, nor is a link followed.
        QVERIFY_THROWS_EXCEPTION(AppError, AudioFileWriter{path});
        const QString target = newPath();
        const QString link = newPath();
        QVERIFY(QFile::link(target, link));
        QVERIFY_THROWS_EXCEPTION(AppError, AudioFileWriter{link});
        QVERIFY(!QFile::exists(target));
    }

private:
    QString newPath() { return m_folder.filePath(QStringLiteral("track_%1.wav").arg(++m_files)); }

    QTemporaryDir m_folder;
    int m_files = 0;
};

QTEST_GUILESS_MAIN(AudioFileWriterTest)
#include "tst_audio_file_writer.moc"
