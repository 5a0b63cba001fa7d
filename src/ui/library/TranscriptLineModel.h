#pragma once

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QStringList>

// The lines of a stored transcript as the meeting editor shows them, one row a line, so the
// editor lays out only the lines in view. A selection runs from one (row, offset) to another,
// offsets counting characters within a line; its text is taken from here, so lines that
// scrolled out of view are copied too.
class TranscriptLineModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { LineTextRole = Qt::UserRole + 1 };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Shows `text` split at its line feeds; nothing happens when it is the text shown.
    void setText(const QString &text);
    // The same with `text` split already (a long one is split beside the window's thread).
    void setLines(const QString &text, const QStringList &lines);
    // Shows no line at all.
    void clear();
    const QString &text() const { return m_text; }

    // Characters in a row's line; 0 for a row that does not exist.
    Q_INVOKABLE int lineLength(int row) const;
    // The text from one position to the other, in either order, lines joined by line feeds.
    // Rows and offsets out of range are clamped to the text.
    Q_INVOKABLE QString textBetween(int fromRow, int fromOffset, int toRow, int toOffset) const;
    // The word at a place of a row's line, as [start, end) offsets; a place just after a word
    // (a click on its right edge) takes that word. Between words it is the gap.
    Q_INVOKABLE QList<int> wordAt(int row, int offset) const;

signals:
    void countChanged();

private:
    QString m_text;
    QStringList m_lines;
};
