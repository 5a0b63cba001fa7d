#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What first-run setup checks on this desktop, one row each: the call sound, the
// microphone, accessibility (for speaker names) and notifications. A row that is not
// granted carries a hint that says what to install or switch on.
class SetupChecks : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the setup flow")

public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, SubtitleRole, GrantedRole, HintRole, CanGrantRole };

    struct Check {
        QString id;
        QString title;
        QString subtitle;
        QString hint;
        bool canGrant = false;
        bool granted = false;
    };

    struct States {
        bool callSound = false;
        bool microphone = false;
        bool accessibility = false;
        bool notifications = false;
    };

    explicit SetupChecks(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Publishes the answers of one re-check; only rows whose state changed are reported.
    void apply(const States &states);
    bool isGranted(const QString &id) const;

private:
    QList<Check> m_checks;
};
