import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The Home page's summary card: the live meeting's summary, rendered from its inline
// Markdown and selectable, and the button that writes or rewrites it.
Card {
    id: section
    readonly property SummaryCard backend: Home.summary
    readonly property var view: section.backend.view

    objectName: "summaryCard"
    visible: view.visible

    CardHeader {
        title: qsTr("Summary")
        symbol: "doc.text.magnifyingglass"
        helpText: qsTr("A concise meeting summary — overview, key points, decisions, and action items — written on-device by the local model. Private, never uploaded.")

        BrandButton {
            objectName: "summarizeButton"
            text: section.view.buttonTitle
            symbol: "sparkles"
            textColor: Theme.accent
            busy: section.view.buttonBusy
            enabled: section.view.buttonEnabled
            onClicked: section.backend.summarize()
        }
    }

    // The renderer's output holds only escaped text, emphasis, code and checked links, so
    // the selectable rich-text editor shows it without fetching or running anything.
    TextEdit {
        objectName: "summaryText"
        Accessible.role: Accessible.StaticText
        Accessible.name: Accessible.stripHtml(text)
        visible: section.view.hasSummary
        text: section.view.summaryHtml
        textFormat: TextEdit.RichText
        readOnly: true
        selectByMouse: true
        selectByKeyboard: true
        wrapMode: TextEdit.Wrap
        font: Brand.font(Brand.Callout, Font.Normal)
        color: Theme.ink
        selectionColor: Theme.accent
        Layout.fillWidth: true
        onLinkActivated: link => section.backend.openLink(link)
    }
    Text {
        objectName: "summaryPlaceholder"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        visible: !section.view.hasSummary
        text: section.view.placeholder
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Brand.font(Brand.Callout, Font.Normal)
        color: Theme.muted
        Layout.fillWidth: true
        Layout.topMargin: 4
        Layout.bottomMargin: 4
    }
}
