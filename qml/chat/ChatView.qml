import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The assistant's chat sheet: the coordinator's conversation, a "Thinking…" row while it
// answers, and the question field. The presenter closes the sheet on `dismissed`.
Rectangle {
    id: root
    property var vm: App.vm
    signal dismissed()

    objectName: "chatView"
    // A screen reader reads the sheet as a dialog named by its heading.
    Accessible.role: Accessible.Dialog
    Accessible.name: "Assistant"
    implicitWidth: 460
    implicitHeight: 580
    color: Theme.paper

    ChatBackend {
        id: chat
        vm: root.vm
    }

    Keys.onEscapePressed: root.dismissed()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 14
            Icon { symbol: "sparkles"; size: Brand.font(Brand.Headline).pixelSize; color: Theme.ink }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: "Assistant"
                textFormat: Text.PlainText
                font: Brand.font(Brand.Headline, Font.DemiBold)
                color: Theme.ink
            }
            Rectangle {
                implicitWidth: beta.implicitWidth + 10
                implicitHeight: beta.implicitHeight + 3
                radius: height / 2
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.15)
                Text {
                    id: beta
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    anchors.centerIn: parent
                    text: "BETA"
                    textFormat: Text.PlainText
                    font.pixelSize: 9
                    font.bold: true
                    color: Theme.accent
                }
            }
            Rectangle {
                implicitWidth: onDevice.implicitWidth + 12
                implicitHeight: onDevice.implicitHeight + 4
                radius: height / 2
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
                Text {
                    id: onDevice
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    anchors.centerIn: parent
                    text: "on-device"
                    textFormat: Text.PlainText
                    font: Brand.font(Brand.Caption2, Font.Normal)
                    color: Theme.accent
                }
            }
            Item { Layout.fillWidth: true }
            PressableButton {
                objectName: "clearChat"
                visible: chat.hasMessages
                text: "Clear"
                font: Brand.font(Brand.Caption, Font.Normal)
                color: Theme.faint
                onClicked: chat.clear()
            }
            PressableButton {
                objectName: "closeChat"
                Accessible.name: qsTr("Close")
                contentItem: Icon { symbol: "xmark.circle.fill"; size: 16; color: Theme.faint }
                onClicked: root.dismissed()
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.line }

        ListView {
            id: messages
            objectName: "chatMessages"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 10
            topMargin: 14
            bottomMargin: 14
            leftMargin: 14
            rightMargin: 14
            model: root.vm.chat
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

            header: ColumnLayout {
                objectName: "chatEmptyState"
                visible: !chat.hasMessages
                width: messages.width - 28
                height: visible ? implicitHeight + 10 : 0
                spacing: 10
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Layout.topMargin: 6
                    text: "Ask anything about your meeting"
                    textFormat: Text.PlainText
                    font: Brand.font(Brand.Headline, Font.DemiBold)
                    color: Theme.ink
                }
                Repeater {
                    model: chat.suggestions
                    delegate: IconTextButton {
                        required property string modelData
                        objectName: "suggestion:" + modelData
                        symbol: "arrow.up.right"
                        text: modelData
                        font: Brand.font(Brand.Callout, Font.Normal)
                        color: Theme.accent
                        onClicked: chat.ask(modelData)
                    }
                }
            }

            delegate: ChatBubble {
                width: messages.width - 28
            }

            footer: RowLayout {
                objectName: "thinkingRow"
                visible: root.vm.isChatting
                height: visible ? implicitHeight + 10 : 0
                spacing: 6
                Spinner {}
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    text: "Thinking…"
                    textFormat: Text.PlainText
                    font: Brand.font(Brand.Caption, Font.Normal)
                    color: Theme.muted
                }
            }

            // Follows the end of the conversation when a message arrives or the thinking row
            // comes and goes; opening the sheet shows the top. The list may place its rows
            // anew while the scroll runs (it estimates the rows it has not made), so the
            // scroll ends on the end as it is then.
            function scrollToEnd() {
                scrollAnimation.from = contentY
                positionViewAtEnd()
                scrollAnimation.to = contentY
                scrollAnimation.restart()
            }
            NumberAnimation {
                id: scrollAnimation
                target: messages
                property: "contentY"
                duration: 200
                easing.type: Easing.OutQuad
                onFinished: messages.positionViewAtEnd()
            }
            // Set once the sheet is on screen, so the list filling up at opening does not scroll.
            property bool following: false
            Component.onCompleted: Qt.callLater(() => following = true)
            onCountChanged: if (following) Qt.callLater(scrollToEnd)
            Connections {
                target: root.vm
                function onIsChattingChanged() { Qt.callLater(messages.scrollToEnd) }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.line }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(input.implicitHeight, input.font.pixelSize * 1.4 * 4 + 8)
                focus: true
                TextArea {
                    id: input
                    objectName: "chatInput"
                    placeholderText: "Ask about this meeting…"
                    Accessible.name: placeholderText
                    // The sheet opens ready for a question.
                    focus: true
                    font: Brand.font(Brand.Callout, Font.Normal)
                    wrapMode: TextArea.Wrap
                    background: Item {}
                    text: chat.input
                    onTextChanged: if (text !== chat.input) chat.input = text
                    // Return sends; Shift+Return starts a new line.
                    Keys.onReturnPressed: event => {
                        if (event.modifiers & Qt.ShiftModifier) {
                            event.accepted = false
                            return
                        }
                        chat.send()
                    }
                    Keys.onEnterPressed: chat.send()
                    // Tab leaves the field instead of typing a tab.
                    Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                    Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                }
            }
            PressableButton {
                objectName: "sendButton"
                Accessible.name: qsTr("Send")
                enabled: chat.canSend
                contentItem: Icon {
                    symbol: "arrow.up.circle.fill"
                    size: 24
                    color: chat.canSend ? Theme.accent : Theme.faint
                }
                onClicked: chat.send()
            }
        }
    }
}
