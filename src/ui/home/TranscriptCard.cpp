/*
 * Adapts the coordinator's state for the Home page's transcript card. TranscriptRows wraps the
 * transcript model and adds per-row roles worked out from each segment and the current speaker
 * naming. TranscriptCard builds a small view value from a few coordinator reads. Each coordinator
 * stateChanged runs refresh, which first passes the naming to the rows and then emits viewChanged
 * only when the new view differs from the one held.
 */
#include "TranscriptCard.h"

#include "Graphemes.h"

using Phase = AppViewModel::Phase;

TranscriptRows::TranscriptRows(QObject *parent) : QIdentityProxyModel(parent) {}

void TranscriptRows::setNaming(const SpeakerNaming &naming)
{
    // Only the two names are compared, so a refresh that leaves them alone repaints no rows.
    if (naming.selfName == m_naming.selfName && naming.callName == m_naming.callName)
        return;
    m_naming = naming;
    // index(rowCount() - 1, 0) needs a row, so an empty list gets no signal.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {DisplayNameRole, InitialRole, LineHtmlRole});
}

QVariant TranscriptRows::data(const QModelIndex &index, int role) const
{
    // SegmentIdRole is below DisplayNameRole, so it is mapped to the source's id role before the
    // pass-through below can catch it.
    if (role == SegmentIdRole)
        return QIdentityProxyModel::data(index, TranscriptModel::IdRole);
    if (role < DisplayNameRole)
        return QIdentityProxyModel::data(index, role);
    const auto *transcript = qobject_cast<TranscriptModel *>(sourceModel());
    // A row the proxy reports but the source's segment list no longer holds gives an empty value.
    if (!transcript || !index.isValid() || index.row() >= transcript->transcript().segments.size())
        return {};
    const TranscriptSegment &segment = transcript->transcript().segments.at(index.row());
    switch (role) {
    case DisplayNameRole:
        return TranscriptCard::displayName(segment, m_naming);
    case InitialRole:
        return TranscriptCard::initial(TranscriptCard::displayName(segment, m_naming));
    case IsSelfRole:
        return segment.speaker == Speaker::you;
    case LineHtmlRole:
        return TranscriptCard::lineHtml(TranscriptCard::displayName(segment, m_naming), segment.text);
    }
    return {};
}

QHash<int, QByteArray> TranscriptRows::roleNames() const
{
    QHash<int, QByteArray> names = QIdentityProxyModel::roleNames();
    names.insert(SegmentIdRole, "segmentId");
    names.insert(DisplayNameRole, "displayName");
    names.insert(InitialRole, "initial");
    names.insert(IsSelfRole, "isSelf");
    names.insert(LineHtmlRole, "lineHtml");
    return names;
}

TranscriptCard::TranscriptCard(AppViewModel &vm, QObject *parent) : QObject(parent), m_vm(vm)
{
    m_rows.setSourceModel(vm.transcriptModel());
    connect(&vm, &AppViewModel::stateChanged, this, &TranscriptCard::refresh);
    m_rows.setNaming(naming());
    m_view = viewFor(inputs());
}

TranscriptCardView TranscriptCard::viewFor(const TranscriptCardInputs &in)
{
    TranscriptCardView view;
    view.hasRows = in.hasTranscript;
    // The sample link only goes with the empty-state hint, so it is hidden once any transcript
    // exists.
    view.sampleLinkVisible = !in.hasTranscript && in.hasSampleMeeting;
    view.extractBusy = in.isExtracting;
    view.extractTitle = in.isExtracting ? QStringLiteral("Extracting…") : QStringLiteral("Extract tasks");
    // isExtracting is not checked here, so the button can be busy and enabled at once. Only the
    // Working phase or a missing transcript disables it.
    view.extractEnabled = in.hasTranscript && in.phase != Phase::Working;
    return view;
}

bool TranscriptCard::hasSampleMeeting(const QList<Meeting> &meetings)
{
    return std::any_of(meetings.begin(), meetings.end(), [](const Meeting &meeting) {
        return meeting.tags.contains(QStringLiteral("Sample"), Qt::CaseSensitive);
    });
}

QString TranscriptCard::displayName(const TranscriptSegment &segment, const SpeakerNaming &naming)
{
    return segment.speakerName ? *segment.speakerName : naming.label(segment.speaker);
}

QString TranscriptCard::initial(const QString &name)
{
    return Graphemes::left(name, 1);
}

QString TranscriptCard::lineHtml(const QString &name, const QString &text)
{
    // For example, name "Ann" and text "a<b" give a semibold Ann followed by "&nbsp; a&lt;b".
    return QStringLiteral("<span style=\"font-weight:600\">%1</span>&nbsp; %2").arg(name.toHtmlEscaped(), text.toHtmlEscaped());
}

TranscriptCardInputs TranscriptCard::inputs() const
{
    TranscriptCardInputs in;
    in.phase = m_vm.phase();
    in.hasTranscript = m_vm.hasTranscript();
    in.isExtracting = m_vm.isExtracting();
    in.hasSampleMeeting = hasSampleMeeting(m_vm.meetingStore()->meetings());
    return in;
}

SpeakerNaming TranscriptCard::naming() const
{
    return m_vm.naming(m_vm.detector()->context().attendees);
}

void TranscriptCard::refresh()
{
    // The naming goes to the rows before the view check, because attendees can rename lines while
    // the view stays equal.
    m_rows.setNaming(naming());
    const TranscriptCardView view = viewFor(inputs());
    if (view == m_view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
}

void TranscriptCard::extractTasks()
{
    // The held view decides, so this starts extraction only when the card shows the button as
    // enabled.
    if (m_view.extractEnabled)
        m_vm.beginExtractTasks();
}

void TranscriptCard::addTask(const QString &segmentId)
{
    m_vm.addTaskFrom(segmentId);
}
