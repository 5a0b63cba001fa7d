import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// Setup's privacy step: transcription stays on the device, and how far the speech model's
// setup has come.
ColumnLayout {
    id: step
    required property SetupFlow flow
    // The coordinator's transcription service; null before the coordinator exists.
    required property var transcription
    signal retry()

    readonly property bool ready: transcription ? transcription.isModelReady : false
    readonly property bool failed: !ready && transcription !== null && transcription.loadFailed

    objectName: "modelStep"
    spacing: 16
    SetupStepHeader {
        title: qsTr("Private — 100% on your computer")
        subtitle: qsTr("Transcription runs entirely on your device. Meeting audio is never uploaded. The engine sets itself up once on first launch, then works fully offline.")
    }
    ModelStatusRow {
        ready: step.ready
        failed: step.failed
        text: step.ready ? qsTr("Ready — running on-device.")
                         : step.flow.modelStatusLine(step.transcription ? step.transcription.status : "")
        onRetry: step.retry()
    }
    Item { Layout.fillHeight: true }
}
