// The development model hub: the model hub's file list and download requests on 127.0.0.1,
// serving tiny generated models under the names of the real ones, for running the
// application on a machine that cannot reach the public hub. The speech models say one fixed
// sentence whatever they hear; the language model answers with random text. scripts/run
// starts it with --dev-models and points the application at it through HF_ENDPOINT.
//
//   quorvella-dev-model-hub
//
// Prints the hub's address on the first line of standard output, then serves until stopped.
#include "FakeModelHub.h"
#include "Logging.h"
#include "MLXTaskExtractor.h"
#include "RandomCheckpoint.h"
#include "TinyModel.h"
#include "WhisperSpeechEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

// Offers every file of `folder` as a file of `repoId`.
bool serveFolder(FakeModelHub &hub, const QString &repoId, const QString &folder)
{
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        hub.addFile(repoId, name, file.readAll());
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    useQuorvellaLogFormat();
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QTemporaryDir models;
    if (!models.isValid()) {
        err << "cannot make a temporary folder for the models\n";
        return 1;
    }
    const QString speech = models.filePath(QStringLiteral("speech"));
    const QString language = models.filePath(QStringLiteral("language"));
    try {
        writeCheckpointSaying(speech.toStdString(),
                              {" This", " is", " the", " development", " speech", " model", "."}, 2.0);
        lmtest::TinyModelSpec spec;
        spec.format = lmtest::WeightFormat::q4;
        spec.maxPositions = 4096; // the assistant's prompts are long
        // Random weights may end an answer at once; these never do, so summaries have text.
        spec.tieEmbeddings = false;
        spec.neverEndText = true;
        lmtest::writeTinyModel(language.toStdString(), spec);
    } catch (const std::exception &error) {
        err << "cannot write the models: " << error.what() << "\n";
        return 1;
    }

    FakeModelHub hub;
    bool served = serveFolder(hub, QString::fromLatin1(MLXTaskExtractor::modelId), language);
    for (const char *variant : {"small", "large-v3_turbo_954MB", "large-v3"})
        served = served
            && serveFolder(hub, WhisperEngineLoader::checkpointRepository(QString::fromLatin1(variant)), speech);
    if (!served) {
        err << "cannot read the models\n";
        return 1;
    }
    out << hub.endpoint().toString() << Qt::endl;
    return app.exec();
}
