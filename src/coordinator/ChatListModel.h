#pragma once

#include "Records.h"

#include <QAbstractListModel>

// The assistant conversation for the views, oldest first.
class ChatListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, RoleRole, TextRole };

    using QAbstractListModel::QAbstractListModel;

    const QList<ChatMessage> &messages() const { return m_messages; }
    void append(const ChatMessage &message);
    void clear();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<ChatMessage> m_messages;
};
