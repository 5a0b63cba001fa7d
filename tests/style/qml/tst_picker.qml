import QtQuick
import QtTest
import Quorvella.UI
import Quorvella.Views

TestCase {
    id: testCase
    name: "Picker"
    when: windowShown
    visible: true
    width: 400
    height: 400

    // Names as trackers hand them over: markup that a rich-text control would load, colour or eat.
    readonly property var outsideNames: ["<img src=\"x.png\">Bob", "<font color=\"red\" size=\"7\">Big</font>", "R&D"]

    Component {
        id: valuePicker
        Picker {
            property string stored: ""
            textRole: "label"
            valueRole: "value"
            value: stored
            onPicked: (index, value) => stored = value
        }
    }
    Component {
        id: indexPicker
        Picker { width: 220 }
    }

    function openList(picker) {
        mouseClick(picker)
        tryVerify(() => picker.popup.opened)
        const list = picker.popup.contentItem
        waitForItemPolished(list)
        return list
    }

    function test_outsideNamesShowAsWritten() {
        const picker = createTemporaryObject(indexPicker, testCase, {model: outsideNames, selectedIndex: 2})
        compare(picker.contentItem.text, "R&D")
        const list = openList(picker)
        for (let i = 0; i < outsideNames.length; ++i) {
            const entry = list.itemAtIndex(i)
            verify(entry !== null)
            compare(entry.contentItem.text, outsideNames[i])
            compare(entry.contentItem.textFormat, Text.PlainText)
        }
        picker.popup.close()
    }

    function test_hoveredEntryStaysReadable() {
        const picker = createTemporaryObject(indexPicker, testCase, {model: ["One", "Two", "Three"], selectedIndex: 0})
        const list = openList(picker)
        // The pointer or the keys highlight an entry alike; the keys do so on any test display.
        keyClick(Qt.Key_Down)
        const entry = list.itemAtIndex(1)
        tryVerify(() => entry.highlighted)
        compare(String(entry.background.color), String(Theme.sunk))
        compare(String(entry.contentItem.color), String(Theme.ink))
        picker.popup.close()
    }

    function test_showsTheStoredValueWhicheverArrivesLast() {
        // The stored value first, the choices later (as a form that loads them after showing).
        const picker = createTemporaryObject(valuePicker, testCase, {stored: "de"})
        compare(picker.displayText, "")
        picker.model = [{label: "English", value: "en"}, {label: "German", value: "de"}]
        compare(picker.displayText, "German")
        picker.stored = "en"
        compare(picker.displayText, "English")
        // New choices keep the stored value shown, wherever it moved to.
        picker.model = [{label: "Auto", value: "auto"}, {label: "English", value: "en"}]
        compare(picker.currentIndex, 1)
        compare(picker.contentItem.text, "English")
    }

    function test_aChoiceIsReportedAndTheStoredValueShown() {
        const picker = createTemporaryObject(valuePicker, testCase,
                                             {stored: "en", model: [{label: "English", value: "en"}, {label: "German", value: "de"}]})
        picker.forceActiveFocus()
        keyClick(Qt.Key_Down)
        compare(picker.stored, "de")
        compare(picker.displayText, "German")

        // A caller that keeps its value shows it again.
        const fixed = createTemporaryObject(indexPicker, testCase, {model: ["Low", "Medium", "High"], selectedIndex: 1})
        let reported = -1
        fixed.picked.connect((index) => reported = index)
        fixed.forceActiveFocus()
        keyClick(Qt.Key_Down)
        compare(reported, 2)
        compare(fixed.displayText, "Medium")
    }
}
