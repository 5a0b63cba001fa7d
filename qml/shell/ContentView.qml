import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The signed-in main window: the sidebar beside the detail pane (Home cards, the meetings
// library or the settings form), with the alerts, the unsaved-settings dialog, first-run
// setup, the sheets, the titlebar buttons and the guided tour's overlay around them.
Item {
    id: content
    objectName: "contentView"

    readonly property var vm: App.vm
    property alias shell: shell

    HomeWindowModel {
        id: shell
        app: App
    }
    Component.onCompleted: shell.appeared()

    TourSpace {
        id: tourSpace
        objectName: "tourSpace"
        anchors.fill: parent
        tour: App.tour

        RowLayout {
            anchors.fill: parent
            spacing: 0

            Sidebar {
                shell: shell
                Layout.fillHeight: true
                Layout.preferredWidth: shell.sidebarWidth
                Behavior on Layout.preferredWidth { NumberAnimation { duration: 220; easing.type: Easing.InOutQuad } }
                onSupportRequested: supportSheet.open()
            }
            Rectangle { Layout.fillHeight: true; width: 1; color: Theme.line }

            ColumnLayout {
                spacing: 0
                Layout.fillWidth: true
                Layout.fillHeight: true
                // The desktop draws its own title bar: the titlebar buttons sit in a strip of
                // the window's own above the detail pane.
                Rectangle {
                    color: Theme.paper
                    Layout.fillWidth: true
                    Layout.preferredHeight: 40
                    TitlebarButtons {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        onAskAI: chatSheet.open()
                    }
                }
                Loader {
                    objectName: "detail"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    sourceComponent: shell.selection === HomeWindowModel.Meetings ? meetingsPage
                                     : shell.selection === HomeWindowModel.Settings ? settingsPage : homePage
                }
            }
        }

        // The guided tour's overlay, over the sidebar and the detail pane.
        Loader {
            objectName: "coachOverlayHost"
            anchors.fill: parent
            active: App.tour.stage === TourController.Touring
            sourceComponent: PendingCoachOverlay { space: tourSpace }
        }
    }

    Component {
        id: homePage
        ScrollView {
            objectName: "homeDetail"
            contentWidth: availableWidth
            background: Rectangle { color: Theme.paper }
            ColumnLayout {
                width: parent.width
                spacing: 18
                Item { height: 2 }
                PendingPage {
                    objectName: "recordSection"
                    title: "Record"
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    TourTarget { anchors.fill: parent; step: TourStep.Record }
                }
                PendingPage {
                    objectName: "transcriptSection"
                    title: "Transcript"
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    TourTarget { anchors.fill: parent; step: TourStep.Transcript }
                }
                PendingPage {
                    objectName: "summarySection"
                    title: "Summary"
                    visible: content.vm !== null && content.vm.hasTranscript === true
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                }
                PendingPage {
                    objectName: "queueSection"
                    title: "Task queue"
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    Layout.bottomMargin: 20
                    TourTarget { anchors.fill: parent; step: TourStep.Queue }
                }
            }
        }
    }
    Component {
        id: meetingsPage
        Rectangle {
            color: Theme.paper
            PendingPage { objectName: "meetingsView"; title: "Meetings"; anchors.fill: parent; anchors.margins: 20 }
        }
    }
    Component {
        id: settingsPage
        Rectangle {
            color: Theme.paper
            PendingPage { objectName: "settingsView"; title: "Settings"; anchors.fill: parent; anchors.margins: 20 }
        }
    }

    // First-run setup, over the whole window.
    Loader {
        objectName: "onboardingHost"
        anchors.fill: parent
        active: shell.showOnboarding
        sourceComponent: PendingOnboarding { onFinish: (showTour) => shell.finishOnboarding(showTour) }
    }

    SupportSheet { id: supportSheet }

    Popup {
        id: chatSheet
        objectName: "chatSheet"
        modal: true
        anchors.centerIn: Overlay.overlay
        width: 520
        height: 560
        closePolicy: Popup.CloseOnEscape
        background: Rectangle { color: Theme.surface; radius: 12; border.color: Theme.line }
        contentItem: PendingPage { title: "Assistant" }
    }

    ShellDialogs {
        shell: shell
        vm: content.vm
    }
}
