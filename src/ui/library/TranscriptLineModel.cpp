/*
 * Holds a transcript as one string row per line for a list view, and answers position queries
 * against those lines. setText and setLines replace every row with a model reset. lineLength,
 * wordAt and textBetween read the stored lines and clamp any row or offset out of range.
 */
#include "TranscriptLineModel.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <utility>

int TranscriptLineModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant TranscriptLineModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || role != LineTextRole)
        return {};
    return m_lines.at(index.row());
}

QHash<int, QByteArray> TranscriptLineModel::roleNames() const
{
    return {{LineTextRole, "lineText"}};
}

void TranscriptLineModel::setText(const QString &text)
{
    // An empty text splits into one empty line, so after clear() the same empty text still loads
    // one row.
    if (text == m_text && !m_lines.isEmpty())
        return;
    setLines(text, text.split(u'\n'));
}

void TranscriptLineModel::setLines(const QString &text, const QStringList &lines)
{
    const int before = rowCount();
    beginResetModel();
    m_text = text;
    m_lines = lines;
    endResetModel();
    // countChanged is emitted only when the row count moves, not on every reset.
    if (rowCount() != before)
        Q_EMIT countChanged();
}

void TranscriptLineModel::clear()
{
    if (!m_lines.isEmpty())
        setLines(QString(), {});
}

int TranscriptLineModel::lineLength(int row) const
{
    return row >= 0 && row < rowCount() ? int(m_lines.at(row).size()) : 0;
}

QList<int> TranscriptLineModel::wordAt(int row, int offset) const
{
    const int length = lineLength(row);
    if (length == 0)
        return {0, 0};
    const QString &line = m_lines.at(row);
    const auto inWord = [&](int at) { return line.at(at).isLetterOrNumber() || line.at(at) == u'_'; };
    offset = std::clamp(offset, 0, length);
    // Steps back onto the last character at the line end or just past a word. Example: in "hello
    // world", offset 5 (the space) becomes 4 and gives [0, 5); offset 11 becomes 10 and gives [6,
    // 11).
    if (offset == length || (offset > 0 && !inWord(offset) && inWord(offset - 1)))
        --offset;
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, line);
    words.setPosition(offset);
    // toPreviousBoundary gives -1 when there is none, which is clamped to 0 below; a missing next
    // boundary becomes the line length.
    const qsizetype start = words.isAtBoundary() ? offset : words.toPreviousBoundary();
    words.setPosition(offset);
    const qsizetype end = words.toNextBoundary();
    return {int(std::max<qsizetype>(start, 0)), int(end < 0 ? length : end)};
}

QString TranscriptLineModel::textBetween(int fromRow, int fromOffset, int toRow, int toOffset) const
{
    if (m_lines.isEmpty())
        return {};
    // Pairs compare the row first, then the offset, so the earlier position becomes the start.
    if (std::pair(toRow, toOffset) < std::pair(fromRow, fromOffset)) {
        std::swap(fromRow, toRow);
        std::swap(fromOffset, toOffset);
    }
    const int last = rowCount() - 1;
    fromRow = std::clamp(fromRow, 0, last);
    toRow = std::clamp(toRow, 0, last);
    fromOffset = std::clamp(fromOffset, 0, lineLength(fromRow));
    toOffset = std::clamp(toOffset, 0, lineLength(toRow));
    if (fromRow == toRow)
        return m_lines.at(fromRow).mid(fromOffset, toOffset - fromOffset);
    QString text = m_lines.at(fromRow).mid(fromOffset);
    // Example: lines ["abcde","xy","pqrs"], from (0,3) to (2,2), give "de\nxy\npq".
    for (int row = fromRow + 1; row < toRow; ++row)
        text += u'\n' + m_lines.at(row);
    text += u'\n' + m_lines.at(toRow).left(toOffset);
    return text;
}
