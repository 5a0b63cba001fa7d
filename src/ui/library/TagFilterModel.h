#pragma once

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QSet>
#include <QStringList>

// The chips of the library's tag filter: every tag once, in the given order, and whether it
// is selected. A tag added or removed adds or removes its chip alone, so the other chips (a
// library may have hundreds) are not made again; many new tags come in a few dozen at a
// time, so that making their chips never holds the window for long.
class TagFilterModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { TagRole = Qt::UserRole + 1, SelectedRole };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Shows these tags, sorted in the order the rows have now (every tag the two lists share
    // keeps its place relative to the others).
    void setTags(const QStringList &tags);
    // The tags asked for last, which the rows show once every chip came in.
    const QStringList &wantedTags() const { return m_wanted; }
    void setSelected(const QSet<QString> &selected);
    const QStringList &tags() const { return m_tags; }

    // How many chips come in at a time.
    static constexpr qsizetype chipsAtATime = 40;

private:
    void showWanted();

    QStringList m_wanted;
    bool m_showPending = false;
    QStringList m_tags;
    QSet<QString> m_selected;
};
