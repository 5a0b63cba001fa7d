#pragma once

#include "Enums.h"
#include "KeychainQueue.h"

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <optional>

class Keychain;

// The settings of the running application. Plain settings live in the user-defaults store
// under their property names and the four named secrets in the keychain; every assignment
// is stored at once. An edit session (beginEditing / saveEdits / discardEdits) keeps a
// snapshot to return to, including the per-tracker tokens the settings window writes.
// Main thread only; the per-tracker tokens typed in the settings window are written on a
// thread of the object's own, in the order they were typed.
class AppConfig : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString jiraDomain READ jiraDomain WRITE setJiraDomain NOTIFY jiraDomainChanged)
    Q_PROPERTY(QString jiraEmail READ jiraEmail WRITE setJiraEmail NOTIFY jiraEmailChanged)
    Q_PROPERTY(QString accuracyLevel READ accuracyLevel WRITE setAccuracyLevel NOTIFY accuracyLevelChanged)
    Q_PROPERTY(QString userLanguage READ userLanguage WRITE setUserLanguage NOTIFY userLanguageChanged)
    Q_PROPERTY(QString transcriptsFolderPath READ transcriptsFolderPath WRITE setTranscriptsFolderPath NOTIFY transcriptsFolderPathChanged)
    Q_PROPERTY(QString summarizerProvider READ summarizerProviderText WRITE setSummarizerProviderText NOTIFY summarizerProviderChanged)
    Q_PROPERTY(QVariantMap trackerTargets READ trackerTargetsMap WRITE setTrackerTargetsMap NOTIFY trackerTargetsChanged)
    Q_PROPERTY(QString linearApiKey READ linearApiKey WRITE setLinearApiKey NOTIFY linearApiKeyChanged)
    Q_PROPERTY(QString jiraApiToken READ jiraApiToken WRITE setJiraApiToken NOTIFY jiraApiTokenChanged)
    Q_PROPERTY(QString githubToken READ githubToken WRITE setGithubToken NOTIFY githubTokenChanged)
    Q_PROPERTY(QString summarizerApiKey READ summarizerApiKey WRITE setSummarizerApiKey NOTIFY summarizerApiKeyChanged)
    Q_PROPERTY(bool isDirty READ isDirty NOTIFY isDirtyChanged)

public:
    // `defaults` and `keychain` must outlive the object. `documentsFolder` is the user's
    // documents folder (standardDocumentsFolder() in the application).
    AppConfig(QSettings &defaults, Keychain &keychain, QString documentsFolder, QObject *parent = nullptr);

    QString jiraDomain() const { return m_jiraDomain; }
    QString jiraEmail() const { return m_jiraEmail; }
    QString accuracyLevel() const { return m_accuracyLevel; }
    QString userLanguage() const { return m_userLanguage; }
    QString transcriptsFolderPath() const { return m_transcriptsFolderPath; }
    SummarizerProvider summarizerProvider() const { return m_summarizerProvider; }
    QMap<QString, QString> trackerTargets() const { return m_trackerTargets; }
    QString linearApiKey() const { return m_secrets[LinearApiKey].value; }
    QString jiraApiToken() const { return m_secrets[JiraApiToken].value; }
    QString githubToken() const { return m_secrets[GithubToken].value; }
    QString summarizerApiKey() const { return m_secrets[SummarizerApiKey].value; }
    bool isDirty() const { return m_isDirty; }

    void setJiraDomain(const QString &value);
    void setJiraEmail(const QString &value);
    void setAccuracyLevel(const QString &value);
    void setUserLanguage(const QString &value);
    void setTranscriptsFolderPath(const QString &value);
    void setSummarizerProvider(SummarizerProvider value);
    void setTrackerTargets(const QMap<QString, QString> &value);
    void setLinearApiKey(const QString &value) { setSecret(LinearApiKey, value); }
    void setJiraApiToken(const QString &value) { setSecret(JiraApiToken, value); }
    void setGithubToken(const QString &value) { setSecret(GithubToken, value); }
    void setSummarizerApiKey(const QString &value) { setSecret(SummarizerApiKey, value); }

    // Loads the four named secrets from the keychain. Once every one has been read it does
    // nothing more; one the keychain could not read (a locked keyring) is read again at the
    // next call, so an unlock is seen without a restart.
    Q_INVOKABLE void loadSecrets();
    Q_INVOKABLE void beginEditing();
    enum class SaveOutcome { Saved, Waiting, Failed };
    Q_ENUM(SaveOutcome)
    // Makes the current values the point to return to, once every secret is stored. A named
    // secret the keychain refused is written again first, here; a tracker's token it refused
    // is written again off the window's thread, behind the writes still queued. While any
    // of those waits on the keychain (its prompt to unlock the keyring may be open), Save
    // waits: saveWaiting() tells for what and Waiting returns; editsSaved() or saveFailed()
    // follows. A secret that cannot be stored changes nothing (the session stays dirty, the
    // value stays in its field): saveFailed() tells why. editsSaved() follows every Save
    // that keeps the edits.
    Q_INVOKABLE SaveOutcome saveEdits();
    // Also abandons a Save that waits.
    Q_INVOKABLE void discardEdits();

    // Stores a tracker's token or second secret (account "tok_<tracker>" or "sec_<tracker>")
    // off the window's thread, after every value given before. A value the keychain refuses
    // is kept: it marks the edit session dirty, and saveEdits() writes it again.
    void storeTrackerSecret(const QString &account, const QString &value);
    // The value typed for a tracker's account that the keychain has not stored yet (written
    // now, or refused), if any: what the field shows rather than the keychain's.
    std::optional<QString> unstoredTrackerSecret(const QString &account) const;

    // The target id chosen for a tracker, or the empty text.
    QString trackerTarget(TicketSystem system) const;
    Q_INVOKABLE QString trackerTarget(const QString &systemRaw) const { return m_trackerTargets.value(systemRaw); }
    // The transcripts folder, created when missing (failures are ignored).
    QUrl transcriptsFolderURL() const;
    // "Quorvella/Transcripts" in the documents folder.
    static QString defaultTranscriptsFolder(const QString &documentsFolder);

    // The trackers whose tokens live in the "tok_" and "sec_" keychain accounts, in case order.
    static QList<TicketSystem> tokenTrackers();

signals:
    void jiraDomainChanged();
    void jiraEmailChanged();
    void accuracyLevelChanged();
    void userLanguageChanged();
    void transcriptsFolderPathChanged();
    void summarizerProviderChanged();
    void trackerTargetsChanged();
    void linearApiKeyChanged();
    void jiraApiTokenChanged();
    void githubTokenChanged();
    void summarizerApiKeyChanged();
    void isDirtyChanged();
    // A save could not store a secret; `message` is for the user.
    void saveFailed(const QString &message);
    // A save waits for the keychain to store a secret; `message` is for the user.
    void saveWaiting(const QString &message);
    void editsSaved();

private:
    enum SecretIndex { LinearApiKey, JiraApiToken, GithubToken, SummarizerApiKey, SecretCount };

    // A secret as the object knows it. `known` is false while the keychain could not be
    // read and nothing was assigned since: such a value must never be written back.
    // `stored` is false while the keychain has refused to store the value.
    struct Secret {
        QString value;
        bool known = true;
        bool stored = true;
    };
    // What the edit session returns to. An absent value was unreadable when the snapshot
    // was taken and is left alone by discardEdits.
    struct Snapshot {
        QString jiraDomain, jiraEmail, accuracyLevel, userLanguage, transcriptsFolderPath;
        SummarizerProvider summarizerProvider = SummarizerProvider::none;
        QMap<QString, QString> trackerTargets;
        std::optional<QString> secrets[SecretCount];
        QMap<QString, std::optional<QString>> trackerTokens;
        QMap<QString, std::optional<QString>> trackerSecondaries;
    };

    // A tracker's secret typed but not stored: the latest value, how many of its writes are
    // queued, and whether the keychain refused the last one that answered.
    struct TrackerSecret {
        QString value;
        int writing = 0;
        bool refused = false;
    };

    static const char *secretAccount(SecretIndex index);
    static QString trackerSecretName(const QString &account);
    static QString secretName(SecretIndex index);
    void setSecret(SecretIndex index, const QString &value);
    void setPlainText(QString &field, const QString &value, const char *key, void (AppConfig::*changed)());
    void markDirty();
    void setDirty(bool dirty);
    std::optional<QString> readToken(const QString &account);
    // Queues the write of `value` to `account`; the future gives whether the keychain took it.
    QFuture<bool> queueWrite(const QString &account, const QString &value);
    // Queues the write of the tracker secret typed for `account` and keeps its answer.
    void writeTrackerSecret(const QString &account);
    // Ends a Save that waits once the keychain has answered every write it waits for; tells
    // what it still waits for otherwise.
    SaveOutcome settleWaitingSave();
    // The new point to return to, once every secret is stored.
    void keepEdits();
    static QString refusalMessage(const QString &secret);
    void refreshTrackerTokens(Snapshot &snapshot);
    Snapshot currentValues() const;

    QString summarizerProviderText() const { return rawValue(m_summarizerProvider); }
    void setSummarizerProviderText(const QString &raw);
    QVariantMap trackerTargetsMap() const;
    void setTrackerTargetsMap(const QVariantMap &map);

    QSettings &m_defaults;
    Keychain &m_keychain;
    QString m_documentsFolder;

    QString m_jiraDomain;
    QString m_jiraEmail;
    QString m_accuracyLevel;
    QString m_userLanguage;
    QString m_transcriptsFolderPath;
    SummarizerProvider m_summarizerProvider = SummarizerProvider::none;
    QMap<QString, QString> m_trackerTargets;
    Secret m_secrets[SecretCount];

    bool m_suppressSave = false;
    bool m_secretsLoaded = false;
    bool m_isDirty = false;
    bool m_editing = false;
    bool m_saveWaiting = false;
    std::optional<Snapshot> m_snapshot;
    QHash<QString, TrackerSecret> m_trackerSecrets;
    // The latest write queued for each account, shared with the queue's thread: a write that a
    // later one for its account supersedes before it begins is skipped, so a keyring whose
    // prompt is turned down asks once more while a token is typed, not once a keystroke.
    struct LatestWrites {
        QMutex mutex;
        QHash<QString, quint64> latest;
        quint64 count = 0;
    };
    std::shared_ptr<LatestWrites> m_latestWrites = std::make_shared<LatestWrites>();
    KeychainQueue m_keychainQueue; // last: its end waits for the writes it still holds
};
