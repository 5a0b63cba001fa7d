#pragma once

#include <QList>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The steps of the guided tour, in tour order; each is anchored to one view of the home
// window (QML: TourStep.Record …).
namespace TourStep {
Q_NAMESPACE
QML_ELEMENT
enum Step { Record, Model, Transcript, Extract, Queue, Meetings, Settings };
Q_ENUM_NS(Step)

QString title(Step step);
QString text(Step step);
} // namespace TourStep

// The guided tour's progress: whether it runs and which step it shows. One instance lives for
// the whole run; the views start it (index 0, then stage touring), move it on with next(),
// back and skip, and the coach overlay draws its current step. Ending the tour (past the last
// step, or skipped) stores "hasSeenTour" = true in the user defaults. Main thread only.
class TourController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application owns the tour controller")
    Q_PROPERTY(Stage stage READ stage WRITE setStage NOTIFY stageChanged)
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)
    Q_PROPERTY(QList<int> steps READ stepValues CONSTANT)
    // The current step's title and text, and whether it is the last.
    Q_PROPERTY(QString currentTitle READ currentTitle NOTIFY indexChanged)
    Q_PROPERTY(QString currentText READ currentText NOTIFY indexChanged)
    Q_PROPERTY(bool isLastStep READ isLastStep NOTIFY indexChanged)

public:
    enum Stage { Inactive, Touring };
    Q_ENUM(Stage)

    // `defaults` is the user-defaults store ("hasSeenTour"); it must outlive the controller.
    explicit TourController(QSettings &defaults, QObject *parent = nullptr);

    Stage stage() const { return m_stage; }
    void setStage(Stage stage);
    int index() const { return m_index; }
    // Never below 0.
    void setIndex(int index);
    QList<TourStep::Step> steps() const { return m_steps; }

    // The step at min(index, steps − 1).
    TourStep::Step current() const;
    int currentStep() const { return int(current()); }
    QString currentTitle() const { return TourStep::title(current()); }
    QString currentText() const { return TourStep::text(current()); }
    bool isLastStep() const { return m_index + 1 >= m_steps.size(); }

    // index 0, then stage touring; a start while touring begins again at the first step.
    Q_INVOKABLE void start();
    // The next step; past the last one the tour ends and "hasSeenTour" is stored.
    Q_INVOKABLE void next();
    Q_INVOKABLE void back();
    Q_INVOKABLE void skip();

Q_SIGNALS:
    void stageChanged();
    void indexChanged();

private:
    QList<int> stepValues() const;
    void finish();

    QSettings &m_defaults;
    Stage m_stage = Inactive;
    int m_index = 0;
    const QList<TourStep::Step> m_steps = {TourStep::Record,     TourStep::Model, TourStep::Transcript,
                                           TourStep::Extract,    TourStep::Queue, TourStep::Meetings,
                                           TourStep::Settings};
};
