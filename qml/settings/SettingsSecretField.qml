import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// A labelled text field; masked unless `secret` is false. Every keystroke is handed on
// through `edited`; the shown text follows `value`.
RowLayout {
    property string label
    property string value
    property bool secret: true
    property alias field: input
    signal edited(string text)

    Layout.fillWidth: true
    spacing: 8

    Text { objectName: "fieldLabel"; Accessible.role: Accessible.StaticText; Accessible.name: text; text: parent.label; textFormat: Text.PlainText; font: Brand.font(Brand.Body, Font.Normal); color: Theme.ink }
    TextField {
        id: input
        objectName: "input"
        // Named by the label beside it; FieldAccessible reads the name from here where Qt
        // Quick drops it (masked fields).
        property string accessibleName: parent.label
        Accessible.name: accessibleName
        Layout.fillWidth: true
        text: parent.value
        echoMode: parent.secret ? TextInput.Password : TextInput.Normal
        inputMethodHints: parent.secret ? (Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText) : Qt.ImhNone
        onTextEdited: parent.edited(text)
    }
}
