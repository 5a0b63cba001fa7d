import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// A card's title row: symbol and title, the help button, then whatever the card adds at
// the trailing end.
RowLayout {
    id: header
    property string title
    property string symbol
    property string helpText
    default property alias trailing: trailingRow.data

    Layout.fillWidth: true

    Icon { symbol: header.symbol; size: 15; color: Theme.ink }
    Text {
        text: header.title
        textFormat: Text.PlainText
        Accessible.role: Accessible.Heading
        Accessible.name: text
        font: Brand.font(Brand.Headline, Font.DemiBold)
        color: Theme.ink
    }
    HelpButton { helpText: header.helpText }
    Item { Layout.fillWidth: true }
    RowLayout {
        id: trailingRow
        spacing: 8
    }
}
