import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The Home page's first card: record, stop or cancel; the two switches; what the detector
// sees; the status pill; the speech model's readiness, progress and the active speaker; and
// the recording notice for the meeting's chat.
Card {
    id: section
    readonly property var vm: Home.vm
    readonly property RecordCard backend: Home.record
    readonly property var view: section.backend.view

    objectName: "recordCard"
    // Something lies over the card (first-run setup, the guided tour): the user cannot press
    // the record button, so Ctrl+R must not press it either.
    property bool covered: false

    Shortcut {
        sequence: "Ctrl+R"
        enabled: !section.covered
        onActivated: section.backend.toggleRecording()
    }

    CardHeader {
        title: qsTr("1 · Record meeting audio")
        symbol: "waveform"
        helpText: qsTr("Start a recording manually, or turn on Auto-record to start/stop automatically when a meeting (Zoom, Meet, Teams) is detected. “Include mic” adds your own voice as the “You” track. Audio is captured locally — no bot joins the call and nothing is uploaded.")

        BrandSwitch {
            objectName: "autoRecordSwitch"
            text: qsTr("Auto-record meetings")
            checked: section.vm.autoMode
            onToggled: section.vm.autoMode = checked
        }
        BrandCheckBox {
            objectName: "includeMicCheckBox"
            text: qsTr("Include mic (You)")
            checked: section.vm.includeMic
            enabled: section.view.micEnabled
            onToggled: section.vm.includeMic = checked
        }
    }

    RowLayout {
        objectName: "detectionLine"
        visible: section.view.detectionVisible
        spacing: 6
        Icon { symbol: section.view.detectionSymbol; size: 11; color: Theme.accent }
        Text {
            objectName: "detectionText"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: section.view.detectionText
            textFormat: Text.PlainText
            font: Brand.font(Brand.Caption, Font.Normal)
            color: Theme.muted
            Layout.fillWidth: true
            wrapMode: Text.Wrap
        }
    }

    RowLayout {
        spacing: 12
        Layout.fillWidth: true

        BrandButton {
            objectName: "recordButton"
            prominent: true
            text: section.view.recordTitle
            symbol: section.view.recordSymbol
            tint: section.view.recordLive ? Theme.live : Theme.accent
            enabled: section.view.recordEnabled
            tooltip: section.view.recordTooltip
            // The buttons keep their titles whole; a long status gives way instead.
            Layout.minimumWidth: Math.max(150, implicitWidth)
            onClicked: section.backend.toggleRecording()
        }
        // As wide as its text where the row has the room, narrower down to a stub where it
        // has not: a long status shortens instead of pushing the notice out of the card.
        StatusPill {
            mode: section.view.pillMode
            text: section.view.pillText
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            Layout.minimumWidth: Math.min(implicitWidth, 80)
        }
        Item { Layout.fillWidth: true }
        BrandButton {
            objectName: "noticeButton"
            text: section.view.noticeTitle
            symbol: section.view.noticeSymbol
            textColor: Theme.accent
            textStyle: Brand.Caption
            tooltip: qsTr("Copy a “this call is being recorded” notice to paste into the meeting chat — stay compliant in two-party-consent regions.")
            Layout.minimumWidth: implicitWidth
            onClicked: section.backend.copyRecordingNotice()
        }
    }

    Item {
        objectName: "modelLine"
        implicitWidth: modelRow.implicitWidth
        implicitHeight: modelRow.implicitHeight
        Layout.fillWidth: section.view.modelFailed
        TourTarget { anchors.fill: parent; step: TourStep.Model }

        ModelStatusRow {
            id: modelRow
            anchors.fill: parent
            ready: section.view.modelReady
            failed: section.view.modelFailed
            text: section.view.modelText
            symbolSize: 11
            textFillsWidth: section.view.modelFailed
            onRetry: section.backend.retryModelSetup()
        }
    }

    ColumnLayout {
        objectName: "transcriptionProgress"
        visible: section.view.progressVisible
        spacing: 4
        Layout.fillWidth: true
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: section.view.progressLabel
            textFormat: Text.PlainText
            font: Brand.font(Brand.Caption, Font.Normal)
            color: Theme.muted
        }
        ProgressBar {
            id: progressBar
            from: 0
            to: 1
            value: section.vm.transcription ? section.vm.transcription.progress : 0
            Layout.fillWidth: true
            Behavior on value { NumberAnimation { duration: 200 } }
            contentItem: Item {
                implicitHeight: 4
                Rectangle {
                    width: progressBar.visualPosition * parent.width
                    height: parent.height
                    radius: 2
                    color: Theme.accent
                }
            }
            background: Rectangle { implicitHeight: 4; radius: 2; color: Theme.sunk }
        }
    }

    RowLayout {
        objectName: "speakerLine"
        visible: section.view.speakerLineVisible && section.view.speakerTrusted
        spacing: 6
        Icon { symbol: "person.wave.2.fill"; size: 11; color: Theme.accent }
        Text {
            objectName: "speakerText"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: section.view.speakerText
            textFormat: Text.PlainText
            font: Brand.font(Brand.Caption, Font.Normal)
            color: Theme.muted
        }
    }
    PressableButton {
        objectName: "accessibilityHint"
        text: section.view.speakerText
        visible: section.view.speakerLineVisible && !section.view.speakerTrusted
        color: Theme.accent
        onClicked: section.backend.requestAccessibility()
        contentItem: RowLayout {
            spacing: 4
            Icon { symbol: "lock.shield"; size: 11; color: Theme.accent }
            Text {
                text: section.view.speakerText
                textFormat: Text.PlainText
                font: Brand.font(Brand.Caption, Font.Normal)
                color: Theme.accent
            }
        }
    }

    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        text: qsTr("No bot joins the call — audio is captured locally and never uploaded.")
        textFormat: Text.PlainText
        font: Brand.font(Brand.Caption, Font.Normal)
        color: Theme.muted
    }
}
