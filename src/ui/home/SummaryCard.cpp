/*
 * Builds the summary card's view from the coordinator and routes its two actions, summarizing and
 * opening links found in the rendered summary. refresh recomputes the view on each stateChanged
 * and emits viewChanged only when it differs from the stored one.
 */
#include "SummaryCard.h"

#include "InlineMarkdown.h"
#include "Theme.h"
#include "UrlOpener.h"

SummaryCard::SummaryCard(AppViewModel &vm, UrlOpener &urlOpener, QObject *parent)
    : QObject(parent), m_vm(vm), m_urlOpener(urlOpener)
{
    connect(&vm, &AppViewModel::stateChanged, this, &SummaryCard::refresh);
    m_view = viewFor(inputs());
}

SummaryCardView SummaryCard::viewFor(const SummaryCardInputs &in)
{
    SummaryCardView view;
    view.visible = in.hasTranscript;
    view.hasSummary = !in.summary.isEmpty();
    // Links are drawn in the accent colour; an empty summary leaves summaryHtml empty.
    if (view.hasSummary)
        view.summaryHtml = InlineMarkdown::toRichText(in.summary, Theme::accent);
    // Precedence: the model's live status, then summarizing, then a past failure, then the
    // invitation; a status shown during a retry therefore hides the old failure.
    if (!in.modelStatus.isEmpty())
        view.placeholder = in.modelStatus;
    else if (in.isSummarizing)
        view.placeholder = QStringLiteral("Writing a private summary on-device…");
    else if (!in.modelFailure.isEmpty())
        view.placeholder = QStringLiteral("Couldn't set up the on-device AI model: ") + in.modelFailure +
            QStringLiteral(" — Summarize tries again.");
    else
        view.placeholder = QStringLiteral("Generate a concise, on-device summary of this meeting.");
    view.buttonBusy = in.isSummarizing;
    if (in.isSummarizing)
        view.buttonTitle = QStringLiteral("Summarizing…");
    else
        view.buttonTitle = view.hasSummary ? QStringLiteral("Regenerate") : QStringLiteral("Summarize");
    view.buttonEnabled = !in.isSummarizing;
    return view;
}

SummaryCardInputs SummaryCard::inputs() const
{
    SummaryCardInputs in;
    in.hasTranscript = m_vm.hasTranscript();
    in.summary = m_vm.summary();
    in.isSummarizing = m_vm.isSummarizing();
    if (const OnDeviceModel *model = m_vm.localModel()) {
        in.modelStatus = model->status();
        in.modelFailure = model->failure();
    }
    return in;
}

void SummaryCard::refresh()
{
    const SummaryCardView view = viewFor(inputs());
    if (view == m_view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
}

void SummaryCard::summarize()
{
    // Guarded by the stored view, so a call while summarizing does nothing.
    if (m_view.buttonEnabled)
        m_vm.beginSummarize();
}

void SummaryCard::openLink(const QString &url)
{
    const QUrl link(url);
    const QString scheme = link.scheme();
    // Any other scheme, or a string that parses with an empty scheme, is ignored.
    if (scheme == u"http" || scheme == u"https" || scheme == u"mailto")
        m_urlOpener.open(link);
}
