import QtQuick
import QtTest
import Quorvella.UI
import Quorvella.Views

// The road through the Home cards with the mouse and the keyboard: record, stop, read the
// transcript, summarize, extract, edit a task, choose a tracker and push.
Item {
    id: root
    width: 900
    height: 1600

    Column {
        width: 860
        x: 20
        y: 20
        spacing: 18
        RecordSection { id: recordCard; width: parent.width }
        TranscriptSection { id: transcriptCard; width: parent.width }
        SummarySection { id: summaryCard; width: parent.width }
        QueueSection { id: queueCard; width: parent.width }
    }

    TestCase {
        name: "HomeCards"
        when: windowShown

        function child(parent, name) {
            const found = findChild(parent, name)
            verify(found !== null, "no element " + name)
            return found
        }

        function test_1_recordWaitsForTheModel() {
            const record = child(recordCard, "recordButton")
            compare(record.text, "Start recording")
            verify(!record.enabled)
            keyClick(Qt.Key_R, Qt.ControlModifier)
            compare(driver.recordingsStarted(), 0)
            compare(child(recordCard, "modelText").text.length > 0, true)
            verify(!summaryCard.visible)
            verify(child(queueCard, "queueExplainer").visible)
        }

        function test_2_recordStopAndTranscript() {
            driver.prepareModel()
            const record = child(recordCard, "recordButton")
            tryVerify(() => record.enabled)
            compare(child(recordCard, "modelText").text, "On-device transcription ready")
            keyClick(Qt.Key_R, Qt.ControlModifier)
            tryCompare(record, "text", "Stop & transcribe")
            compare(child(recordCard, "statusPillText").text, "Recording")
            verify(!child(recordCard, "includeMicCheckBox").enabled)
            verify(child(recordCard, "accessibilityHint").visible)
            mouseClick(record)
            tryCompare(record, "text", "Start recording")
            tryVerify(() => child(transcriptCard, "transcriptRows").visible)
            verify(!child(transcriptCard, "transcriptEmpty").visible)
            tryVerify(() => summaryCard.visible)
        }

        function test_3_noticeIsCopied() {
            const notice = child(recordCard, "noticeButton")
            mouseClick(notice)
            compare(notice.text, "Notice copied — paste in chat")
            verify(driver.clipboardText().startsWith("Heads up"))
        }

        function test_4_summarize() {
            const summarize = child(summaryCard, "summarizeButton")
            compare(summarize.text, "Summarize")
            mouseClick(summarize)
            tryCompare(summarize, "text", "Regenerate")
            verify(child(summaryCard, "summaryText").visible)
            verify(!child(summaryCard, "summaryPlaceholder").visible)
        }

        function test_5_extractEditAndPush() {
            const extract = child(transcriptCard, "extractButton")
            verify(extract.enabled)
            mouseClick(extract)
            tryCompare(child(queueCard, "taskCount"), "text", "2 tasks")
            verify(child(queueCard, "taskList").visible)

            const push = child(queueCard, "pushButton")
            compare(push.text, "Push to tracker")
            verify(!push.enabled)

            driver.offerLinearTeam()
            const tracker = child(queueCard, "trackerPickerBox")
            tracker.forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(tracker.currentText, "Linear")
            const project = child(queueCard, "projectPickerBox")
            tryCompare(project, "count", 2)
            compare(child(queueCard, "projectPicker").title, "Team")
            tryCompare(push, "text", "Push to Linear")
            verify(push.enabled)
            project.forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(project.currentText, "Core")
            tryCompare(child(queueCard, "assigneePickerBox"), "count", 2)

            const title = child(queueCard, "taskTitleField")
            title.forceActiveFocus()
            title.selectAll()
            keyClick(Qt.Key_Backspace)
            for (const key of "Ship it")
                keyClick(key)
            mouseClick(push)
            tryVerify(() => child(queueCard, "ticketLinkButton").visible)
            compare(driver.pushedTitles(), ["Ship it"])
            verify(!child(queueCard, "pushButton").visible)
            verify(!title.enabled)
        }
    }
}
