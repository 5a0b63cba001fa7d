import QtQuick
import QtQuick.Controls
import Quorvella.UI
import Quorvella.Views

// A single-line field with a rounded border and its label as the placeholder.
TextField {
    font: Brand.font(Brand.Body, Font.Normal)
    color: Theme.ink
    placeholderTextColor: Theme.faint
    selectByMouse: true
    implicitHeight: 30
    // A field known only by its placeholder is read out by it; FieldAccessible reads the name
    // from here where Qt Quick drops it (masked fields).
    property string accessibleName: placeholderText
    Accessible.name: accessibleName
    background: Rectangle {
        radius: 6
        color: Theme.surface
        border.color: parent.activeFocus ? Theme.accent : Theme.line
    }
}
