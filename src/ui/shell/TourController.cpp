/*
 * Gives the titles and texts of the tour steps and tracks the tour's stage and step index. Views
 * call start(), next(), back() and skip(). The index only ever changes through setIndex(), which
 * emits indexChanged; the title, text and last-step properties are tied to that signal. Ending the
 * tour through finish() writes the seen flag to the defaults it was given.
 */
#include "TourController.h"

#include <algorithm>

QString TourStep::title(Step step)
{
    switch (step) {
    case Record: return QStringLiteral("Record a meeting");
    case Model: return QStringLiteral("Private & on-device");
    case Transcript: return QStringLiteral("Speaker-labeled transcript");
    case Extract: return QStringLiteral("Turn talk into tickets");
    case Queue: return QStringLiteral("Review & push");
    case Meetings: return QStringLiteral("All your meetings");
    case Settings: return QStringLiteral("Make it yours");
    }
    // Reached only for an int that matches no enumerator; such a step gets an empty title.
    return {};
}

QString TourStep::text(Step step)
{
    switch (step) {
    case Record:
        return QStringLiteral("Hit Start, or turn on Auto-record to capture Zoom/Meet/Teams on its own. No bot joins — "
                              "audio stays on your computer.");
    case Model:
        return QStringLiteral("Transcription loads here at launch and runs entirely on your computer. Nothing is ever "
                              "uploaded.");
    case Transcript:
        return QStringLiteral("After you stop, the conversation appears here, labeled You vs Call. Click ⊕ on any line to "
                              "make a task from it.");
    case Extract:
        return QStringLiteral("One click pulls a whole queue of tasks out of the meeting — titles, priorities, and types.");
    case Queue:
        return QStringLiteral("Edit each task, pick Linear, Jira, or GitHub, and push. Nothing leaves your computer until "
                              "you click Push.");
    case Meetings:
        return QStringLiteral("Every meeting you record is saved here — browse past calls, filter by tag, re-summarize, "
                              "and export.");
    case Settings:
        return QStringLiteral("Set your language, transcript folder, and tracker credentials in Settings.");
    }
    return {};
}

// Only a reference is kept; the defaults object must outlive the controller.
TourController::TourController(QSettings &defaults, QObject *parent) : QObject(parent), m_defaults(defaults) {}

void TourController::setStage(Stage stage)
{
    if (stage == m_stage)
        return;
    m_stage = stage;
    Q_EMIT stageChanged();
}

void TourController::setIndex(int index)
{
    // Negative values become 0. There is no upper bound, so current() clamps instead.
    index = std::max(index, 0);
    if (index == m_index)
        return;
    m_index = index;
    Q_EMIT indexChanged();
}

TourStep::Step TourController::current() const
{
    // With 7 steps, an index of 9 clamps to 6 and shows Settings.
    return m_steps.at(std::min<qsizetype>(m_index, m_steps.size() - 1));
}

void TourController::start()
{
    // The index is set before the stage, so the overlay sees step 0 at the moment touring begins.
    setIndex(0);
    setStage(Touring);
}

void TourController::next()
{
    // isLastStep is also true for any index past the end, so next() there ends the tour instead of
    // moving further.
    if (isLastStep())
        finish();
    else
        setIndex(m_index + 1);
}

void TourController::back()
{
    // At step 0 back() does nothing.
    if (m_index >= 1)
        setIndex(m_index - 1);
}

void TourController::skip()
{
    finish();
}

void TourController::finish()
{
    setStage(Inactive);
    // The index is kept, and a new start() resets it to 0.
    m_defaults.setValue(QStringLiteral("hasSeenTour"), true);
}

QList<int> TourController::stepValues() const
{
    QList<int> values;
    // Converted to plain ints for the QML steps property.
    for (TourStep::Step step : m_steps)
        values.append(int(step));
    return values;
}
