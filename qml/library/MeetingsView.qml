import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The Meetings section: the saved meetings with their tag filter on the left, the editor of
// the selected one on the right.
Rectangle {
    id: root
    property var vm: App.vm

    color: Theme.paper

    // The rows come first: the tag filter's chips and the editor are made once a frame has
    // shown them, between the frames after it, so that no frame waits for all three.
    property bool rowsShown: false
    Connections {
        target: root.Window.window
        enabled: !root.rowsShown && list.count > 0
        function onFrameSwapped() { root.rowsShown = true }
    }

    MeetingsBackend {
        id: library
        store: root.vm.meetingStore
    }

    SplitView {
        anchors.fill: parent
        orientation: Qt.Horizontal

        ColumnLayout {
            objectName: "meetingsList"
            SplitView.minimumWidth: 250
            SplitView.preferredWidth: 290
            SplitView.maximumWidth: 360
            spacing: 0

            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: "Meetings"
                textFormat: Text.PlainText
                font: Brand.font(Brand.Headline, Font.DemiBold)
                color: Theme.ink
                padding: 12
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.line }

            ColumnLayout {
                objectName: "filterBar"
                visible: library.allTags.length > 0
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.topMargin: 8
                Layout.bottomMargin: 8
                spacing: 6

                RowLayout {
                    Layout.fillWidth: true
                    Icon {
                        symbol: "line.3.horizontal.decrease.circle"
                        size: Brand.font(Brand.Caption).pixelSize
                        color: Theme.faint
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        text: "Filter by tag"
                        textFormat: Text.PlainText
                        font: Brand.font(Brand.Caption, Font.DemiBold)
                        color: Theme.faint
                    }
                    Item { Layout.fillWidth: true }
                    PressableButton {
                        objectName: "clearFilter"
                        visible: library.selectedTags.length > 0
                        text: "Clear"
                        font: Brand.font(Brand.Caption2, Font.Normal)
                        color: Theme.accent
                        onClicked: library.clearTags()
                    }
                }
                // However many tags there are, the list below stays in view: past three rows and
                // a half (the half tells that more follow) the chips scroll, and the keyboard's
                // focus scrolls a chip into view.
                Item {
                    id: tagArea
                    Layout.fillWidth: true
                    implicitHeight: Math.min(tagFlow.height, 3.5 * chipHeight + 3 * chipSpacing)
                    readonly property real chipHeight: Math.ceil(chipMetrics.height) + 4
                    readonly property real chipSpacing: 5
                    FontMetrics { id: chipMetrics; font: Brand.font(Brand.Caption2, Font.Normal) }

                    // Reaches past the bar's edges: the focus ring drawn around a chip is not
                    // cut off, and the scroll bar sits in the padding on the right.
                    Flickable {
                        id: tagScroll
                        objectName: "tagFilterScroll"
                        anchors.fill: parent
                        anchors.margins: -3
                        anchors.rightMargin: -12
                        contentWidth: width
                        contentHeight: tagFlow.height + 6
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar {
                            policy: tagScroll.contentHeight > tagScroll.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                        }

                        // Made between frames, after the rows (see rowsShown).
                        Loader {
                            id: tagFlow
                            x: 3
                            y: 3
                            width: tagScroll.width - 15
                            asynchronous: true
                            active: root.rowsShown && library.allTags.length > 0
                            sourceComponent: FlowLayout {
                                spacing: tagArea.chipSpacing
                                Repeater {
                                    model: library.tagFilter
                                    delegate: TagChip {
                                        required property string tagName
                                        required property bool tagSelected
                                        objectName: "filterChip:" + tagName
                                        tag: tagName
                                        selected: tagSelected
                                        horizontalPadding: 8
                                        verticalPadding: 2
                                        onClicked: library.toggleTag(tagName)
                                    }
                                }
                            }
                        }
                    }
                    FocusFollower { flickable: tagScroll }
                }
            }
            Rectangle {
                visible: library.allTags.length > 0
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.line
            }

            // A large library is read beside the window: until then it is not empty, only not
            // here yet.
            Item {
                objectName: "loadingLibrary"
                visible: library.storeIsEmpty && library.loading
                Layout.fillWidth: true
                Layout.fillHeight: true
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    anchors.centerIn: parent
                    text: "Loading meetings…"
                    textFormat: Text.PlainText
                    font: Brand.font(Brand.Callout, Font.Normal)
                    color: Theme.muted
                }
            }

            ColumnLayout {
                objectName: "emptyLibrary"
                visible: library.storeIsEmpty && !library.loading
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: 16
                spacing: 6
                Item { Layout.fillHeight: true }
                Icon {
                    Layout.alignment: Qt.AlignHCenter
                    symbol: "text.bubble"
                    size: Brand.font(Brand.LargeTitle).pixelSize
                    color: Theme.faint
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Layout.alignment: Qt.AlignHCenter
                    text: "No meetings yet"
                    textFormat: Text.PlainText
                    font: Brand.font(Brand.Callout, Font.Normal)
                    color: Theme.muted
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Layout.fillWidth: true
                    text: "Record one on Home — it's saved here automatically."
                    textFormat: Text.PlainText
                    font: Brand.font(Brand.Caption, Font.Normal)
                    color: Theme.faint
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                }
                Item { Layout.fillHeight: true }
            }

            ListView {
                id: list
                objectName: "meetingRows"
                visible: !library.storeIsEmpty
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                topMargin: 6
                bottomMargin: 6
                spacing: 2
                model: library.meetings
                ScrollBar.vertical: ScrollBar {}
                // From the keyboard: Tab into the list, the arrow keys select the row above or
                // below (its editor shows), Return or Space opens the current row again.
                activeFocusOnTab: true
                Accessible.role: Accessible.List
                Accessible.name: "Meetings"
                onCurrentIndexChanged: if (activeFocus && currentItem) library.select(currentItem.id)
                Keys.onReturnPressed: if (currentItem) library.select(currentItem.id)
                Keys.onEnterPressed: if (currentItem) library.select(currentItem.id)
                Keys.onSpacePressed: if (currentItem) library.select(currentItem.id)
                delegate: MeetingRow {
                    required property int index
                    width: ListView.view.width
                    onTapped: library.select(id)
                    // The keys move on from the selected row.
                    onSelectedChanged: if (selected) list.currentIndex = index
                    Component.onCompleted: if (selected) list.currentIndex = index
                }
            }
        }

        Item {
            id: detailPane
            objectName: "detailPane"
            SplitView.fillWidth: true

            // The meeting whose editor has the keyboard is deleted or goes from the library:
            // the keyboard goes to the list.
            FocusKeeper { area: detailPane; targets: [list] }

            // One editor, made between frames once the rows show (see rowsShown) and kept while
            // the library is shown: each meeting shown starts it afresh, and it follows its
            // meeting in the store by id.
            Loader {
                objectName: "editorHost"
                anchors.fill: parent
                asynchronous: true
                active: root.rowsShown
                visible: library.editorMeetingId.length > 0
                sourceComponent: MeetingDetailView {
                    vm: root.vm
                    meetingId: library.editorMeetingId
                }
            }

            ColumnLayout {
                objectName: "selectPlaceholder"
                visible: library.editorMeetingId.length === 0
                anchors.centerIn: parent
                spacing: 6
                Icon {
                    Layout.alignment: Qt.AlignHCenter
                    symbol: "doc.text.magnifyingglass"
                    size: Brand.font(Brand.LargeTitle).pixelSize
                    color: Theme.faint
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    text: "Select a meeting"
                    textFormat: Text.PlainText
                    font: Brand.font(Brand.Callout, Font.Normal)
                    color: Theme.muted
                }
            }
        }
    }
}
