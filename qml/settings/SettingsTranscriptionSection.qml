import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The transcription accuracy, as segments, and what the chosen level means.
SettingsSection {
    id: section
    required property SettingsForm form
    required property AppConfig config

    title: qsTr("Transcription")
    RowLayout {
        Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: qsTr("Accuracy"); textFormat: Text.PlainText; font: Brand.font(Brand.Body, Font.Normal); color: Theme.ink }
        Item { Layout.fillWidth: true }
        // Segments: the chosen one white on the accent, the others ink on the surface. One
        // choice of three: read out as a group of radio buttons.
        Row {
            Accessible.role: Accessible.Grouping
            Accessible.name: qsTr("Accuracy")
            Repeater {
                model: section.form.accuracyChoices
                delegate: RadioButton {
                    id: segment
                    required property var modelData
                    required property int index
                    objectName: "accuracy_" + modelData.value
                    text: modelData.label
                    indicator: null
                    // The stored level alone says which segment is chosen, also after the
                    // edits are discarded: a click stores, and never unbinds a segment.
                    autoExclusive: false
                    checked: section.config.accuracyLevel === modelData.value
                    onClicked: {
                        section.config.accuracyLevel = modelData.value
                        checked = Qt.binding(() => section.config.accuracyLevel === modelData.value)
                    }
                    implicitHeight: 28
                    leftPadding: 12
                    rightPadding: 12
                    font: Brand.font(Brand.Callout, segment.checked ? Font.DemiBold : Font.Normal)
                    contentItem: Text {
                        text: segment.text
                        textFormat: Text.PlainText
                        font: segment.font
                        color: segment.checked ? "white" : Theme.ink
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    FocusRing { control: segment }
                    background: Rectangle {
                        radius: 6
                        color: segment.checked ? Theme.accent : segment.down ? Theme.sunk : Theme.surface
                        border.color: segment.checked ? Theme.accent : Theme.line
                    }
                }
            }
        }
    }
    RowLayout {
        spacing: 8
        Icon { symbol: "info.circle"; color: Theme.accent; Layout.alignment: Qt.AlignTop }
        SettingsHelpLine { objectName: "accuracyHelp"; text: section.form.accuracyHelp }
    }
}
