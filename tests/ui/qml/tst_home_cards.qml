import QtQuick
import QtTest
import Quorvella.UI
import Quorvella.Views

// The road through the Home cards with the mouse and the keyboard: record, stop, read the
// transcript, summarize, extract, edit a task, choose a tracker and push.
Rectangle {
    id: root
    color: Theme.paper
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

    SignalSpy { id: showMeetings; target: transcriptCard; signalName: "showMeetings" }

    TestCase {
        name: "HomeCards"
        when: windowShown

        // Saves a picture of the cards when the run asks for screenshots.
        function shot(name) {
            const folder = driver.screenshotFolder()
            if (folder.length === 0)
                return
            wait(500) // lines and cards that just arrived finish fading in
            let saved = false
            root.grabToImage(result => { saved = result.saveToFile(folder + "/home-" + name + ".png") })
            tryVerify(() => saved)
        }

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
            // Waiting for the model: its spinner turns; nothing of the recording moves.
            verify(child(recordCard, "modelSpinner").visible)
            verify(child(recordCard, "modelSpinner").spinning)
            verify(!child(recordCard, "equalizer").visible)
            verify(!child(recordCard, "equalizer").animating)
            verify(!child(recordCard, "pillSpinner").spinning)

            // The switch shows on and off by its track; the check box is the size of its text.
            const autoRecord = child(recordCard, "autoRecordSwitch")
            const wasOn = autoRecord.checked
            compare(String(autoRecord.trackColor), String(wasOn ? Theme.accent : Theme.line))
            mouseClick(autoRecord)
            compare(String(autoRecord.trackColor), String(wasOn ? Theme.line : Theme.accent))
            mouseClick(autoRecord)
            const mic = child(recordCard, "includeMicCheckBox")
            verify(mic.indicator.height <= 16)
            compare(String(mic.boxColor), String(mic.checked ? Theme.accent : Theme.surface))
            compare(mic.indicator.opacity, 1)

            verify(!child(recordCard, "retryModelButton").visible)

            // A download that fails says why and offers to try again.
            driver.failModelSetup("Host hub.test not found")
            compare(child(recordCard, "modelText").text, "Couldn't set up transcription: Host hub.test not found")
            const retry = child(recordCard, "retryModelButton")
            tryVerify(() => retry.visible)
            verify(!record.enabled)
            const asked = driver.modelPreparations()
            mouseClick(retry)
            compare(driver.modelPreparations(), asked + 1)
            verify(!summaryCard.visible)
            verify(child(queueCard, "queueExplainer").visible)
            shot("idle")

            driver.storeSampleMeeting()
            const sample = child(transcriptCard, "sampleMeetingLink")
            tryVerify(() => sample.visible)
            mouseClick(sample)
            compare(showMeetings.count, 1)
        }

        function test_2_recordStopAndTranscript() {
            driver.prepareModel()
            const record = child(recordCard, "recordButton")
            tryVerify(() => record.enabled)
            compare(child(recordCard, "modelText").text, "On-device transcription ready")
            keyClick(Qt.Key_R, Qt.ControlModifier)
            tryCompare(record, "text", "Stop & transcribe")
            compare(child(recordCard, "statusPillText").text, "Recording")
            verify(child(recordCard, "equalizer").animating)
            verify(!child(recordCard, "modelSpinner").spinning)
            // Locked during the recording, and drawn so.
            verify(!child(recordCard, "includeMicCheckBox").enabled)
            compare(child(recordCard, "includeMicCheckBox").indicator.opacity, 0.45)
            verify(child(recordCard, "accessibilityHint").visible)
            shot("recording")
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
            shot("transcript-summary")
        }

        function test_5_extractEditAndPush() {
            const extract = child(transcriptCard, "extractButton")
            verify(extract.enabled)
            mouseClick(extract)
            tryCompare(child(queueCard, "taskCount"), "text", "2 tasks")
            verify(child(queueCard, "taskList").visible)
            // The new cards are laid out on the list's next polish.
            tryVerify(() => findChild(queueCard, "pushButton") !== null)

            const push = child(queueCard, "pushButton")
            compare(push.text, "Push to tracker")
            verify(!push.enabled)

            driver.offerLinearTeam()
            const tracker = child(queueCard, "trackerPickerBox")
            tracker.forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(tracker.currentText, "Linear")
            const project = child(queueCard, "projectPickerBox")
            tryCompare(project, "count", 3)
            compare(child(queueCard, "projectPicker").title, "Team")
            tryCompare(push, "text", "Push to Linear")
            verify(push.enabled)
            project.forceActiveFocus()
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            compare(project.contentItem.text, "R&D")
            keyClick(Qt.Key_Up)
            compare(project.contentItem.text, "Core")

            // People's names show as written, in the list and as the chosen value.
            const assignee = child(queueCard, "assigneePickerBox")
            tryCompare(assignee, "count", 4)
            mouseClick(assignee)
            tryVerify(() => assignee.popup.opened)
            const names = ["Unassigned", "Dana", "<img src=\"x.png\">Bob", "<font color=\"red\" size=\"7\">Eve</font>"]
            for (let i = 0; i < names.length; ++i) {
                const entry = assignee.popup.contentItem.itemAtIndex(i)
                compare(entry.contentItem.text, names[i])
                compare(entry.contentItem.textFormat, Text.PlainText)
            }
            mouseClick(assignee.popup.contentItem.itemAtIndex(2))
            tryVerify(() => !assignee.popup.visible)
            compare(assignee.contentItem.text, names[2])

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
            shot("queue")
        }

        function test_6_taskFromALineAndDelete() {
            const count = child(queueCard, "taskCount")
            compare(count.text, "2 tasks")
            mouseClick(child(transcriptCard, "addTaskButton"))
            compare(count.text, "3 tasks")
            const list = child(queueCard, "taskList")
            // The list lays the new card out at the top on its next polish. Its source names the
            // speaker as the transcript's line does: the signed-in user's first name.
            verify(child(transcriptCard, "transcriptLine").text.indexOf(">Mira</span>") >= 0)
            tryVerify(() => list.itemAtIndex(0) && findChild(list.itemAtIndex(0), "taskSource").text === "00:01, spoken by Mira")
            const added = list.itemAtIndex(0)
            mouseClick(child(added, "deleteTaskButton"))
            compare(count.text, "2 tasks")
            // The card fades out before it goes.
            verify(added.opacity < 1)
            tryVerify(() => list.itemAtIndex(0) !== added && list.count === 2)
        }

        // Watches an item that is about to leave: true once it was drawn fainter than before.
        function fadeWatch(item) {
            const watch = { start: item.opacity, faded: false }
            item.opacityChanged.connect(() => { if (item.opacity < watch.start) watch.faded = true })
            return watch
        }

        function test_7_earlierCardsAndLinesFadeOut() {
            // A second extraction replaces the queue: the earlier cards fade out, the new ones stay.
            const list = child(queueCard, "taskList")
            const earlierCard = fadeWatch(list.itemAtIndex(0))
            mouseClick(child(transcriptCard, "extractButton"))
            tryVerify(() => earlierCard.faded)
            verify(list.visible)
            tryVerify(() => !list.fading && list.count === 2 && list.itemAtIndex(0).opacity === 1)

            // A new recording clears the transcript: its lines fade out where they were, and the
            // hint shows only after them.
            const rows = child(transcriptCard, "transcriptRows")
            const linesHeight = rows.height
            const line = fadeWatch(rows.itemAtIndex(0))
            keyClick(Qt.Key_R, Qt.ControlModifier)
            tryVerify(() => line.faded)
            verify(rows.visible)
            compare(rows.height, linesHeight)
            verify(!child(transcriptCard, "transcriptEmpty").visible)
            tryVerify(() => child(transcriptCard, "transcriptEmpty").visible)
            verify(!rows.visible)
            mouseClick(child(recordCard, "recordButton"))
            tryVerify(() => rows.visible && rows.count > 0)
        }
    
        // A two-hour meeting: the list makes only the rows in view and a few around them, and
        // each shows its own speaker and words, at the top and after scrolling to the end.
        function test_8_longTranscriptMakesOnlyTheRowsInView() {
            const rows = child(transcriptCard, "transcriptRows")
            driver.showTranscript(2000)
            tryCompare(rows, "count", 2000)
            tryVerify(() => !isPolishScheduled(rows))
            const made = () => Array.from(rows.contentItem.children).filter(item => item.objectName === "transcriptRow").length
            tryVerify(() => made() > 0)
            verify(made() < 100, made() + " rows made")
            verify(rows.height <= transcriptCard.maxListHeight)
            const line = (index) => findChild(rows.itemAtIndex(index), "transcriptLine").text
            compare(line(0), "<span style=\"font-weight:600\">Mira</span>&nbsp; Line 0")
            compare(line(1), "<span style=\"font-weight:600\">Priya</span>&nbsp; Line 1")
            compare(line(3), "<span style=\"font-weight:600\">Call</span>&nbsp; Line 3")
            rows.positionViewAtEnd()
            tryVerify(() => rows.itemAtIndex(1999) !== null && rows.itemAtIndex(1999).visible)
            compare(line(1999), "<span style=\"font-weight:600\">Call</span>&nbsp; Line 1999")
            verify(made() < 100, made() + " rows made")
        }

        // During a recording a push waits on a slow tracker: its button stays off until the
        // ticket is made, so a second press makes no second ticket, and the recording keeps
        // its status line.
        function test_9_doublePushDuringARecording() {
            const record = child(recordCard, "recordButton")
            keyClick(Qt.Key_R, Qt.ControlModifier)
            tryCompare(record, "text", "Stop & transcribe")
            const list = child(queueCard, "taskList")
            tryVerify(() => list.itemAtIndex(0) !== null)
            const card = list.itemAtIndex(0)
            const push = child(card, "pushButton")
            verify(push.enabled)
            const pushed = driver.pushedTitles().length
            driver.holdPushes()
            mouseClick(push)
            verify(!push.enabled)
            mouseClick(push)
            compare(driver.pushedTitles().length, pushed + 1)
            compare(driver.statusText(), "Recording…")
            // The other task's push is still offered.
            verify(child(list.itemAtIndex(1), "pushButton").enabled)
            driver.releasePushes()
            tryVerify(() => child(card, "ticketLinkButton").visible)
            compare(driver.pushedTitles().length, pushed + 1)
            compare(driver.statusText(), "Recording…")
            mouseClick(record)
            tryCompare(record, "text", "Start recording")
        }

        // While a push waits on the tracker, a recording starts and stops by hand beside it.
        function test_9b_recordBesideAPush() {
            const record = child(recordCard, "recordButton")
            const card = child(queueCard, "taskList").itemAtIndex(1)
            driver.holdPushes()
            mouseClick(child(card, "pushButton"))
            tryVerify(() => driver.statusText().startsWith("Pushing “"))
            compare(child(recordCard, "statusPillText").text, driver.statusText())
            compare(record.text, "Start recording")
            verify(record.enabled)
            const started = driver.recordingsStarted()
            mouseClick(record)
            tryCompare(record, "text", "Stop & transcribe")
            compare(driver.recordingsStarted(), started + 1)
            driver.releasePushes()
            tryVerify(() => child(card, "ticketLinkButton").visible)
            compare(record.text, "Stop & transcribe")
            compare(child(recordCard, "statusPillText").text, "Recording")
            mouseClick(record)
            tryCompare(record, "text", "Start recording")
        }
    }
}
