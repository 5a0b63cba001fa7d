/*
 * Holds the settings window's values: plain texts in the user defaults, written as each setter
 * runs, and API keys and tracker tokens in the keychain. beginEditing loads the secrets, takes a
 * snapshot that includes the tracker tokens, and turns on dirty tracking. saveEdits retries
 * refused secrets and settles as Saved, Waiting or Failed; discardEdits writes the snapshot back.
 * The four named secrets are written synchronously. Tracker tokens go through a queue whose
 * answers arrive later and are counted per account, so a save may have to wait for them before it
 * can end.
 */
#include "AppConfig.h"

#include "PrivateFiles.h"

#include "Keychain.h"

#include <QDir>

namespace {

// Only a value stored as text is taken. A missing key or a value of another type yields the
// fallback.
QString storedText(const QSettings &defaults, const char *key, const QString &fallback)
{
    const QVariant value = defaults.value(QLatin1String(key));
    return value.typeId() == QMetaType::QString ? value.toString() : fallback;
}

QMap<QString, QString> storedTextMap(const QSettings &defaults, const char *key)
{
    const QVariant value = defaults.value(QLatin1String(key));
    // All or nothing: one non-text entry discards the whole map, so {"a": "x", "b": 3} reads as
    // empty.
    if (value.typeId() != QMetaType::QVariantMap)
        return {};
    QMap<QString, QString> map;
    const QVariantMap stored = value.toMap();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (it->typeId() != QMetaType::QString)
            return {};
        map.insert(it.key(), it->toString());
    }
    return map;
}

// Per-tracker keychain accounts. trackerSecretName depends on both prefixes being four characters
// long.
QString tokenAccount(TicketSystem system) { return QStringLiteral("tok_") + rawValue(system); }
QString secondaryAccount(TicketSystem system) { return QStringLiteral("sec_") + rawValue(system); }

} // namespace

AppConfig::AppConfig(QSettings &defaults, Keychain &keychain, QString documentsFolder, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_keychain(keychain), m_documentsFolder(std::move(documentsFolder)),
      m_keychainQueue(keychain)
{
    m_jiraDomain = storedText(m_defaults, "jiraDomain", {});
    m_jiraEmail = storedText(m_defaults, "jiraEmail", {});
    m_userLanguage = storedText(m_defaults, "userLanguage", QStringLiteral("auto"));
    m_accuracyLevel = storedText(m_defaults, "accuracyLevel", QStringLiteral("accurate"));
    m_trackerTargets = storedTextMap(m_defaults, "trackerTargets");
    m_transcriptsFolderPath =
        storedText(m_defaults, "transcriptsFolderPath", defaultTranscriptsFolder(m_documentsFolder));
    // A provider text that fromRaw does not recognise, or none at all, falls back to none.
    m_summarizerProvider = fromRaw<SummarizerProvider>(storedText(m_defaults, "summarizerProvider", {}))
                               .value_or(SummarizerProvider::none);
}

QList<TicketSystem> AppConfig::tokenTrackers()
{
    // These three systems keep their credentials as named secrets, so only the remaining systems
    // get tok_ and sec_ accounts.
    QList<TicketSystem> trackers = allCases<TicketSystem>();
    trackers.removeAll(TicketSystem::linear);
    trackers.removeAll(TicketSystem::jira);
    trackers.removeAll(TicketSystem::github);
    return trackers;
}

const char *AppConfig::secretAccount(SecretIndex index)
{
    // Ordered as SecretIndex. `index` must be one of the four secrets; SecretCount is not a valid
    // argument here.
    static const char *const accounts[SecretCount] = {"linearApiKey", "jiraApiToken", "githubToken", "summarizerApiKey"};
    return accounts[index];
}

// The secret as the settings window names it, for messages.
QString AppConfig::secretName(SecretIndex index)
{
    switch (index) {
    case LinearApiKey: return QStringLiteral("Linear API key");
    case JiraApiToken: return QStringLiteral("Jira API token");
    case GithubToken: return QStringLiteral("GitHub token");
    // SummarizerApiKey uses the fallback text below, which it shares with SecretCount.
    case SummarizerApiKey:
    case SecretCount: break;
    }
    return QStringLiteral("cloud model's API key");
}

QString AppConfig::trackerSecretName(const QString &account)
{
    // Drops the four-character prefix and labels the system when fromRaw knows it. For example,
    // "sec_x" gives x's label plus " API key", and "tok_x" gives x's label plus " token".
    const std::optional<TicketSystem> system = fromRaw<TicketSystem>(account.mid(4));
    const QString tracker = system ? label(*system) : account.mid(4);
    return account.startsWith(QLatin1String("sec_")) ? tracker + QStringLiteral(" API key") : tracker + QStringLiteral(" token");
}

void AppConfig::setDirty(bool dirty)
{
    // Emits only on an actual change.
    if (m_isDirty == dirty)
        return;
    m_isDirty = dirty;
    Q_EMIT isDirtyChanged();
}

void AppConfig::markDirty()
{
    // Outside an editing session, setters change values without making the window dirty. This
    // covers discardEdits, which turns editing off while it restores values.
    if (m_editing)
        setDirty(true);
}

void AppConfig::setPlainText(QString &field, const QString &value, const char *key, void (AppConfig::*changed)())
{
    // Written to the defaults at once. Undoing relies on the snapshot that discardEdits writes
    // back.
    field = value;
    m_defaults.setValue(QLatin1String(key), value);
    markDirty();
    Q_EMIT(this->*changed)();
}

void AppConfig::setJiraDomain(const QString &value) { setPlainText(m_jiraDomain, value, "jiraDomain", &AppConfig::jiraDomainChanged); }
void AppConfig::setJiraEmail(const QString &value) { setPlainText(m_jiraEmail, value, "jiraEmail", &AppConfig::jiraEmailChanged); }
void AppConfig::setAccuracyLevel(const QString &value) { setPlainText(m_accuracyLevel, value, "accuracyLevel", &AppConfig::accuracyLevelChanged); }
void AppConfig::setUserLanguage(const QString &value) { setPlainText(m_userLanguage, value, "userLanguage", &AppConfig::userLanguageChanged); }
void AppConfig::setTranscriptsFolderPath(const QString &value)
{
    setPlainText(m_transcriptsFolderPath, value, "transcriptsFolderPath", &AppConfig::transcriptsFolderPathChanged);
}

void AppConfig::setSummarizerProvider(SummarizerProvider value)
{
    m_summarizerProvider = value;
    m_defaults.setValue(QStringLiteral("summarizerProvider"), rawValue(value));
    markDirty();
    Q_EMIT summarizerProviderChanged();
}

void AppConfig::setSummarizerProviderText(const QString &raw)
{
    // Unknown raw text selects none rather than keeping the current provider.
    setSummarizerProvider(fromRaw<SummarizerProvider>(raw).value_or(SummarizerProvider::none));
}

void AppConfig::setTrackerTargets(const QMap<QString, QString> &value)
{
    m_trackerTargets = value;
    // Stored as a QVariantMap of texts, which is the shape storedTextMap accepts when the value is
    // read back.
    QVariantMap stored;
    for (auto it = value.cbegin(); it != value.cend(); ++it)
        stored.insert(it.key(), *it);
    m_defaults.setValue(QStringLiteral("trackerTargets"), stored);
    Q_EMIT trackerTargetsChanged();
}

QVariantMap AppConfig::trackerTargetsMap() const
{
    QVariantMap map;
    for (auto it = m_trackerTargets.cbegin(); it != m_trackerTargets.cend(); ++it)
        map.insert(it.key(), *it);
    return map;
}

void AppConfig::setTrackerTargetsMap(const QVariantMap &map)
{
    QMap<QString, QString> targets;
    // toString turns a non-text value into text rather than dropping the entry.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        targets.insert(it.key(), it->toString());
    setTrackerTargets(targets);
}

void AppConfig::setSecret(SecretIndex index, const QString &value)
{
    // The field and its signal change even while saves are suppressed. This lets loadSecrets and
    // discardEdits update the window without setSecret writing to the keychain.
    m_secrets[index].value = value;
    if (!m_suppressSave) {
        // known means the field holds the real current value. stored records whether the keychain
        // accepted it, so that saveEdits can try again.
        m_secrets[index].known = true;
        m_secrets[index].stored = m_keychain.set(value, QLatin1String(secretAccount(index)));
        markDirty();
    }
    switch (index) {
    case LinearApiKey: Q_EMIT linearApiKeyChanged(); break;
    case JiraApiToken: Q_EMIT jiraApiTokenChanged(); break;
    case GithubToken: Q_EMIT githubTokenChanged(); break;
    case SummarizerApiKey: Q_EMIT summarizerApiKeyChanged(); break;
    case SecretCount: break;
    }
}

void AppConfig::loadSecrets()
{
    // Without this, setSecret would write each value it just read straight back to the keychain.
    m_suppressSave = true;
    for (int i = 0; i < SecretCount; ++i) {
        const auto index = SecretIndex(i);
        // After the first load only what could not be read is asked for again.
        if (m_secretsLoaded && m_secrets[index].known)
            continue;
        const Keychain::Read read = m_keychain.read(QLatin1String(secretAccount(index)));
        // On a later load, a failed read keeps the value already held rather than blanking it.
        if (m_secretsLoaded && read.status == Keychain::ReadStatus::Failed)
            continue;
        setSecret(index, read.status == Keychain::ReadStatus::Found ? read.value : QString());
        // A missing entry loads as empty and counts as known. Only a failed read leaves known
        // false, and currentValues then leaves that secret out of the snapshot.
        m_secrets[index].known = read.status != Keychain::ReadStatus::Failed;
    }
    m_secretsLoaded = true;
    m_suppressSave = false;
}

QFuture<bool> AppConfig::queueWrite(const QString &account, const QString &value)
{
    // Each write takes a rising number and becomes its account's latest before it is queued. A
    // queued older write can then see that it has been superseded.
    quint64 mine = 0;
    {
        const QMutexLocker lock(&m_latestWrites->mutex);
        mine = ++m_latestWrites->count;
        m_latestWrites->latest.insert(account, mine);
    }
    return m_keychainQueue.run([latestWrites = m_latestWrites, account, value, mine](Keychain &keychain) {
        {
            const QMutexLocker lock(&latestWrites->mutex);
            // A superseded write's answer is never the one kept: a later write's comes after it.
            if (latestWrites->latest.value(account) != mine)
                return true;
        }
        return keychain.set(value, account);
    });
}

void AppConfig::storeTrackerSecret(const QString &account, const QString &value)
{
    m_trackerSecrets[account].value = value;
    writeTrackerSecret(account);
}

void AppConfig::writeTrackerSecret(const QString &account)
{
    TrackerSecret &secret = m_trackerSecrets[account];
    // Counts the writes queued for this account and not yet answered. Only the answer that brings
    // the count to zero decides the outcome.
    ++secret.writing;
    QFuture<bool> storing = queueWrite(account, secret.value);
    storing.then(this, [this, account](bool stored) {
        const auto it = m_trackerSecrets.find(account);
        if (it == m_trackerSecrets.end())
            return; // discarded meanwhile
        // The writes answer in the order they were queued: the last one is the latest value's.
        if (--it->writing > 0)
            return;
        if (stored) {
            // Once stored, the value need not be held, so unstoredTrackerSecret returns nothing
            // for the account.
            m_trackerSecrets.erase(it);
        } else {
            // A refused value stays held: readToken still returns what was typed, and saveEdits
            // can queue it again.
            it->refused = true;
            markDirty();
        }
        // This answer may be the last one a waiting save needed.
        settleWaitingSave();
    });
}

std::optional<QString> AppConfig::unstoredTrackerSecret(const QString &account) const
{
    const auto it = m_trackerSecrets.constFind(account);
    if (it == m_trackerSecrets.cend())
        return std::nullopt;
    return it->value;
}

std::optional<QString> AppConfig::readToken(const QString &account)
{
    // A value typed and not yet stored is the one the user sees and means.
    if (std::optional<QString> typed = unstoredTrackerSecret(account))
        return typed;
    // A failed read gives nothing; any other status passes on its value.
    const Keychain::Read read = m_keychain.read(account);
    if (read.status == Keychain::ReadStatus::Failed)
        return std::nullopt;
    return read.value;
}

void AppConfig::refreshTrackerTokens(Snapshot &snapshot)
{
    for (TicketSystem system : tokenTrackers()) {
        // Keyed by raw system name without the prefix; discardEdits adds the prefix back when it
        // restores them.
        snapshot.trackerTokens.insert(rawValue(system), readToken(tokenAccount(system)));
        snapshot.trackerSecondaries.insert(rawValue(system), readToken(secondaryAccount(system)));
    }
}

AppConfig::Snapshot AppConfig::currentValues() const
{
    Snapshot snapshot;
    snapshot.jiraDomain = m_jiraDomain;
    snapshot.jiraEmail = m_jiraEmail;
    snapshot.accuracyLevel = m_accuracyLevel;
    snapshot.userLanguage = m_userLanguage;
    snapshot.transcriptsFolderPath = m_transcriptsFolderPath;
    snapshot.summarizerProvider = m_summarizerProvider;
    snapshot.trackerTargets = m_trackerTargets;
    // A secret whose read failed stays empty in the snapshot, so discardEdits never writes it
    // back.
    for (int i = 0; i < SecretCount; ++i)
        if (m_secrets[i].known)
            snapshot.secrets[i] = m_secrets[i].value;
    return snapshot;
}

void AppConfig::beginEditing()
{
    // Secrets are loaded before currentValues reads them. Dirty is cleared and editing turned on
    // only after the snapshot, so taking it never counts as an edit.
    loadSecrets();
    Snapshot snapshot = currentValues();
    refreshTrackerTokens(snapshot);
    m_snapshot = snapshot;
    setDirty(false);
    m_editing = true;
}

QString AppConfig::refusalMessage(const QString &secret)
{
    return QStringLiteral("Couldn't save the %1 in your keyring. Unlock the keyring, or start one, and save again.")
        .arg(secret);
}

AppConfig::SaveOutcome AppConfig::saveEdits()
{
    m_saveWaiting = false; // this Save takes over one that waits
    for (int i = 0; i < SecretCount; ++i) {
        Secret &secret = m_secrets[i];
        // A secret already accepted is skipped. One the keychain refused in setSecret is written
        // again, and the first refusal ends the save as Failed.
        if (secret.stored)
            continue;
        secret.stored = m_keychain.set(secret.value, QLatin1String(secretAccount(SecretIndex(i))));
        if (!secret.stored) {
            Q_EMIT saveFailed(refusalMessage(secretName(SecretIndex(i))));
            return SaveOutcome::Failed;
        }
    }
    // A token the keychain refused goes again behind the writes still queued; the keychain's
    // prompt may hold any of them for as long as it stays open, so nothing here waits for it.
    // (A write the keychain has answered already may report here, before the save waits.)
    QStringList refused;
    for (auto it = m_trackerSecrets.cbegin(); it != m_trackerSecrets.cend(); ++it)
        if (it->refused && it->writing == 0)
            refused.append(it.key());
    for (const QString &account : std::as_const(refused)) {
        m_trackerSecrets[account].refused = false;
        writeTrackerSecret(account);
    }
    // Must be set before settling, which otherwise returns Failed at once. It also lets later
    // write answers finish this save.
    m_saveWaiting = true;
    return settleWaitingSave();
}

AppConfig::SaveOutcome AppConfig::settleWaitingSave()
{
    // Outside a waiting save, a write's answer has nothing to settle.
    if (!m_saveWaiting)
        return SaveOutcome::Failed;
    for (auto it = m_trackerSecrets.cbegin(); it != m_trackerSecrets.cend(); ++it) {
        // Any account with writes in flight keeps the save waiting. The message names the first
        // such account in key order.
        if (it->writing > 0) {
            Q_EMIT saveWaiting(QStringLiteral("Waiting for your keyring to save the %1. Unlock it to finish saving.")
                                   .arg(trackerSecretName(it.key())));
            return SaveOutcome::Waiting;
        }
    }
    // From here the save ends one way or the other, so a later answer does not settle it again.
    m_saveWaiting = false;
    for (auto it = m_trackerSecrets.cbegin(); it != m_trackerSecrets.cend(); ++it) {
        if (it->refused) {
            Q_EMIT saveFailed(refusalMessage(trackerSecretName(it.key())));
            return SaveOutcome::Failed;
        }
    }
    // A named secret changed while the save waited, and refused.
    for (int i = 0; i < SecretCount; ++i) {
        // Set to false by setSecret when the keychain refused a value during the wait.
        if (!m_secrets[i].stored) {
            Q_EMIT saveFailed(refusalMessage(secretName(SecretIndex(i))));
            return SaveOutcome::Failed;
        }
    }
    keepEdits();
    return SaveOutcome::Saved;
}

void AppConfig::keepEdits()
{
    // The setters have already written the plain values; sync flushes them before the new snapshot
    // is taken.
    m_defaults.sync();
    Snapshot snapshot = currentValues();
    if (m_snapshot) {
        snapshot.trackerTokens = m_snapshot->trackerTokens;
        snapshot.trackerSecondaries = m_snapshot->trackerSecondaries;
    }
    refreshTrackerTokens(snapshot);
    m_snapshot = snapshot;
    setDirty(false);
    Q_EMIT editsSaved();
}

void AppConfig::discardEdits()
{
    m_saveWaiting = false;
    // Without a snapshot, because editing never began, there is nothing to restore.
    if (!m_snapshot) {
        setDirty(false);
        return;
    }
    const Snapshot snapshot = *m_snapshot;
    m_suppressSave = true;
    // Editing is turned off first so the setters below do not mark the window dirty. suppressSave
    // keeps setSecret away from the keychain.
    m_editing = false;
    setJiraDomain(snapshot.jiraDomain);
    setJiraEmail(snapshot.jiraEmail);
    setAccuracyLevel(snapshot.accuracyLevel);
    setUserLanguage(snapshot.userLanguage);
    setTranscriptsFolderPath(snapshot.transcriptsFolderPath);
    setSummarizerProvider(snapshot.summarizerProvider);
    setTrackerTargets(snapshot.trackerTargets);
    // A secret that could not be read when the snapshot was taken is left as it is now:
    // writing the empty text back would delete the stored value.
    for (int i = 0; i < SecretCount; ++i) {
        const auto index = SecretIndex(i);
        if (!snapshot.secrets[i])
            continue;
        setSecret(index, *snapshot.secrets[i]);
        // Written here because setSecret skips the keychain while saves are suppressed. stored
        // keeps the outcome for the next save.
        m_secrets[i].stored = m_keychain.set(*snapshot.secrets[i], QLatin1String(secretAccount(index)));
    }
    // After the writes still queued for the settings window, never before them.
    m_trackerSecrets.clear();
    // Only tokens that were read successfully are queued back; one whose read failed is left as it
    // is in the keychain. Since the held values were cleared above, a late answer for these
    // accounts finds no entry and returns early.
    const auto restore = [this](const QMap<QString, std::optional<QString>> &values, const QString &prefix) {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            if (*it)
                queueWrite(prefix + it.key(), **it);
    };
    restore(snapshot.trackerTokens, QStringLiteral("tok_"));
    restore(snapshot.trackerSecondaries, QStringLiteral("sec_"));
    m_suppressSave = false;
    setDirty(false);
}

QString AppConfig::trackerTarget(TicketSystem system) const
{
    return m_trackerTargets.value(rawValue(system));
}

QUrl AppConfig::transcriptsFolderURL() const
{
    // Asks PrivateFiles to make the folder before returning its URL. The trailing slash marks the
    // URL as a directory.
    PrivateFiles::makeFolder(m_transcriptsFolderPath);
    return QUrl::fromLocalFile(m_transcriptsFolderPath + QLatin1Char('/'));
}

QString AppConfig::defaultTranscriptsFolder(const QString &documentsFolder)
{
    // Example: "/home/u/Documents" gives "/home/u/Documents/Quorvella/Transcripts".
    return QDir(documentsFolder).filePath(QStringLiteral("Quorvella/Transcripts"));
}
