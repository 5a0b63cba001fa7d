import QtQuick
import Quorvella.UI
import Quorvella.Views

// The Quorvella mark: a waveform on the brand gradient in a rounded square.
Rectangle {
    id: logo
    property real size: 52
    width: size
    height: size
    radius: size * 0.26
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: Theme.brandGradient[0] }
        GradientStop { position: 0.5; color: Theme.brandGradient[1] }
        GradientStop { position: 1; color: Theme.brandGradient[2] }
    }
    Icon {
        anchors.centerIn: parent
        symbol: "waveform"
        size: logo.size * 0.62
        color: "white"
    }
}
