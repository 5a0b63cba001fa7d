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

    // The tour plays in this window; started from the separate settings window, it brings this
    // one to the front.
    Connections {
        target: App.tour
        function onStageChanged() {
            const window = content.Window.window
            if (App.tour.stage !== TourController.Touring || !window)
                return
            // Minimized, or closed to the tray.
            if (window.visibility === Window.Minimized)
                window.showNormal()
            else if (!window.visible)
                window.show()
            window.raise()
            window.requestActivate()
        }
    }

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
                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    // Home is made once and kept: going back to it shows it as it was, without
                    // building its cards again. The library and the settings form start afresh
                    // each time they are shown.
                    Loader {
                        id: homePageFocus
                        objectName: "homeHost"
                        anchors.fill: parent
                        visible: shell.selection === HomeWindowModel.Home
                        sourceComponent: homePage
                    }
                    // One loader each: a loader whose page and activity both follow the
                    // selection may build the page it had before, for a moment.
                    Loader {
                        id: meetingsHost
                        objectName: "meetingsHost"
                        anchors.fill: parent
                        active: shell.selection === HomeWindowModel.Meetings
                        sourceComponent: meetingsPage
                    }
                    Loader {
                        id: settingsHost
                        objectName: "settingsHost"
                        anchors.fill: parent
                        active: shell.selection === HomeWindowModel.Settings
                        sourceComponent: settingsPage
                    }
                }
            }
        }

        // The guided tour's overlay, over the sidebar and the detail pane. Modal, so the
        // keyboard stays on its card: Tab cycles its buttons and reaches nothing behind.
        Popup {
            id: coachPopup
            objectName: "coachOverlayHost"
            width: tourSpace.width
            height: tourSpace.height
            padding: 0
            modal: true
            dim: false
            focus: true
            closePolicy: Popup.NoAutoClose
            // A popup opens only in a window: the view may be made before it has one.
            visible: App.tour.stage === TourController.Touring && tourSpace.Window.window !== null
            background: null
            contentItem: Loader {
                focus: true
                active: coachPopup.visible
                sourceComponent: CoachOverlay { tour: App.tour; rect: tourSpace.currentRect }
            }
            // The keyboard goes back to the page the tour showed, so that Tab and the keys go
            // on from there.
            onClosed: content.focusPage()
        }
    }

    // The keyboard goes to the page shown, onto the control it had there or else its first.
    function focusPage() {
        const page = [homePageFocus, meetingsHost, settingsHost].find(host => host.visible && host.item)
        if (!page)
            return
        page.item.forceActiveFocus()
        const focused = content.Window.activeFocusItem
        if (!focused || !focused.activeFocusOnTab || !focused.visible) {
            const first = page.item.nextItemInFocusChain(true)
            if (first)
                first.forceActiveFocus()
        }
    }

    Component {
        id: homePage
        ScrollView {
            id: homeScroll
            objectName: "homeDetail"
            contentWidth: availableWidth
            background: Rectangle { color: Theme.paper }
            ColumnLayout {
                width: parent.width
                spacing: 18
                FocusFollower { flickable: homeScroll.contentItem }
                Item { height: 2 }
                // Each card reports its frame to the tour from a sibling, since the cards lay
                // out their own children.
                Item {
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    implicitHeight: recordSection.implicitHeight
                    RecordSection {
                        id: recordSection
                        objectName: "recordSection"
                        width: parent.width
                        covered: shell.showOnboarding || App.tour.stage === TourController.Touring
                    }
                    TourTarget { anchors.fill: recordSection; step: TourStep.Record }
                }
                Item {
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    implicitHeight: transcriptSection.implicitHeight
                    TranscriptSection {
                        id: transcriptSection
                        objectName: "transcriptSection"
                        width: parent.width
                        // The list of lines fits in the page's view below the card's header.
                        maxListHeight: Math.max(200, homeScroll.availableHeight - 100)
                        onShowMeetings: shell.navigate(HomeWindowModel.Meetings)
                    }
                    TourTarget { anchors.fill: transcriptSection; step: TourStep.Transcript }
                }
                SummarySection {
                    objectName: "summarySection"
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                }
                Item {
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    Layout.bottomMargin: 20
                    implicitHeight: queueSection.implicitHeight
                    QueueSection { id: queueSection; objectName: "queueSection"; width: parent.width }
                    TourTarget { anchors.fill: queueSection; step: TourStep.Queue }
                }
            }
        }
    }
    Component {
        id: meetingsPage
        MeetingsView { objectName: "meetingsView"; vm: content.vm }
    }
    Component {
        id: settingsPage
        Rectangle {
            color: Theme.paper
            SettingsView { anchors.fill: parent }
        }
    }

    // First-run setup, over the whole window. Modal, so the keyboard stays on the card: Tab
    // cycles its controls and reaches nothing behind.
    Popup {
        id: onboardingPopup
        objectName: "onboardingHost"
        width: content.width
        height: content.height
        padding: 0
        modal: true
        dim: false
        focus: true
        closePolicy: Popup.NoAutoClose
        visible: shell.showOnboarding && content.Window.window !== null
        background: null
        // Setup ended without the tour: the keyboard goes to the page behind.
        onClosed: if (App.tour.stage !== TourController.Touring) content.focusPage()
        contentItem: Loader {
            focus: true
            active: onboardingPopup.visible
            sourceComponent: OnboardingView { onFinished: (wantsTour) => shell.finishOnboarding(wantsTour) }
        }
    }

    SupportSheet { id: supportSheet }

    Popup {
        id: chatSheet
        objectName: "chatSheet"
        modal: true
        anchors.centerIn: Overlay.overlay
        width: 460
        height: 580
        padding: 0
        // Takes the keyboard when it opens, so Escape closes it and Tab stays inside.
        focus: true
        closePolicy: Popup.CloseOnEscape
        background: Rectangle { color: Theme.paper; radius: 12; border.color: Theme.line }
        PopupFocus { popup: chatSheet }
        // A new sheet at every opening: the typed text starts empty, the conversation stays.
        contentItem: Loader {
            focus: true
            active: chatSheet.visible
            sourceComponent: ChatView { vm: content.vm; onDismissed: chatSheet.close() }
        }
    }

    ShellDialogs {
        shell: shell
        vm: content.vm
    }
}
