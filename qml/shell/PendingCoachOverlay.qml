import QtQuick
import Quorvella.UI
import Quorvella.Views

// Stands in for the coach overlay: dims the window, rings the current step's anchor and
// shows its title; Next and Skip move the tour on.
Item {
    id: overlay
    required property TourSpace space
    objectName: "coachOverlay"
    readonly property var rect: space.currentRect

    Rectangle { anchors.fill: parent; color: "black"; opacity: 0.35 }
    Rectangle {
        objectName: "coachSpotlight"
        visible: overlay.rect !== undefined && overlay.rect !== null
        x: visible ? overlay.rect.x - 4 : 0
        y: visible ? overlay.rect.y - 4 : 0
        width: visible ? overlay.rect.width + 8 : 0
        height: visible ? overlay.rect.height + 8 : 0
        radius: 12
        color: "transparent"
        border.color: Theme.accent
        border.width: 2
    }
    Rectangle {
        anchors.centerIn: parent
        width: 340
        height: 150
        radius: 14
        color: Theme.surface
        Column {
            anchors.fill: parent
            anchors.margins: 16
            spacing: 8
            Text { text: App.tour.currentTitle; font: Brand.font(Brand.Headline, Font.Bold); color: Theme.ink }
            Text { width: parent.width; text: App.tour.currentText; wrapMode: Text.Wrap; font: Brand.font(Brand.Callout, Font.Normal); color: Theme.muted }
            Row {
                spacing: 8
                BorderedButton { objectName: "coachSkip"; text: qsTr("Skip"); controlHeight: 26; onClicked: App.tour.skip() }
                AccentButton { objectName: "coachNext"; text: App.tour.isLastStep ? qsTr("Done") : qsTr("Next"); onClicked: App.tour.next() }
            }
        }
    }
}
