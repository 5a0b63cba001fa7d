#pragma once

#include "AppViewModel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class UrlOpener;

struct SummaryCardView {
    Q_GADGET
    QML_VALUE_TYPE(summaryCardView)
    Q_PROPERTY(bool visible MEMBER visible)
    Q_PROPERTY(bool hasSummary MEMBER hasSummary)
    Q_PROPERTY(QString summaryHtml MEMBER summaryHtml)
    Q_PROPERTY(QString placeholder MEMBER placeholder)
    Q_PROPERTY(QString buttonTitle MEMBER buttonTitle)
    Q_PROPERTY(bool buttonBusy MEMBER buttonBusy)
    Q_PROPERTY(bool buttonEnabled MEMBER buttonEnabled)

public:
    bool visible = false;    // the card is shown while the live transcript has a line
    bool hasSummary = false; // the summary; otherwise the plain placeholder
    QString summaryHtml;     // the summary through the inline-Markdown renderer
    QString placeholder;
    QString buttonTitle;
    bool buttonBusy = false;
    bool buttonEnabled = true;

    friend bool operator==(const SummaryCardView &, const SummaryCardView &) = default;
};

struct SummaryCardInputs {
    bool hasTranscript = false;
    QString summary;
    bool isSummarizing = false;
    QString modelStatus; // the on-device model's loading or download status; empty before configure
    QString modelFailure; // why the on-device model could not be set up; empty unless it failed
};

// The Home page's summary card: the live meeting's Markdown summary and the button that
// writes or rewrites it. The coordinator and the opener must outlive the card. Main thread only.
class SummaryCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by HomePage")
    Q_PROPERTY(SummaryCardView view READ view NOTIFY viewChanged)

public:
    SummaryCard(AppViewModel &vm, UrlOpener &urlOpener, QObject *parent = nullptr);

    static SummaryCardView viewFor(const SummaryCardInputs &inputs);
    // What the card shows now, read from the coordinator.
    SummaryCardInputs inputs() const;

    SummaryCardView view() const { return m_view; }

    Q_INVOKABLE void summarize();
    // Opens a link of the rendered summary; the renderer makes only http, https and mailto links.
    Q_INVOKABLE void openLink(const QString &url);
    Q_INVOKABLE void refresh();

signals:
    void viewChanged();

private:
    AppViewModel &m_vm;
    UrlOpener &m_urlOpener;
    SummaryCardView m_view;
};
