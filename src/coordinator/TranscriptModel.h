#pragma once

#include "Transcript.h"

#include <QAbstractListModel>

// The live transcript's segments for the views, one row a segment in transcript order. Rows
// are replaced only as a whole: a new transcript resets the model.
class TranscriptModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, StartRole, TimecodeRole, SpeakerRole, SpeakerNameRole, TextRole };

    using QAbstractListModel::QAbstractListModel;

    const Transcript &transcript() const { return m_transcript; }
    void setTranscript(Transcript transcript);
    // The segment whose id() is `id`.
    std::optional<TranscriptSegment> segment(const QString &id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    Transcript m_transcript;
};
