/*
 * Drives the main window's sidebar and its section switching. setApp should come first: the flags,
 * the guard and onboarding all read the environment's defaults and config, and without them flags
 * read false and writes are dropped. navigate checks the guard and may park the target in
 * pendingLeave. saveAndLeave, discardAndLeave and keepEditing then settle it through leaveTo,
 * which calls select. select is the one place the selection changes, and it records didExplore.
 */
#include "HomeWindowModel.h"


void HomeWindowModel::setApp(AppEnvironment *app)
{
    if (app == m_app)
        return;
    // Drops this model's connections to the previous tour, so that tour no longer moves the
    // selection.
    if (m_app && m_app->tour())
        disconnect(m_app->tour(), nullptr, this, nullptr);
    m_app = app;
    // Starting the tour from anywhere shows Home, without the unsaved-settings dialog.
    if (TourController *tour = m_app ? m_app->tour() : nullptr) {
        // The tour pointer is captured; the connection ends when setApp disconnects it or when
        // either object is destroyed.
        connect(tour, &TourController::stageChanged, this, [this, tour] {
            if (tour->stage() == TourController::Touring)
                select(Home);
        });
    }
    Q_EMIT appChanged();
    // rail reads the new environment's defaults, so its dependents are announced too.
    Q_EMIT railChanged();
}

bool HomeWindowModel::flag(const char *key) const
{
    // A missing environment, missing defaults or an unstored key all read as false.
    return m_app && m_app->defaults() && m_app->defaults()->value(QString::fromLatin1(key), false).toBool();
}

void HomeWindowModel::setFlag(const char *key, bool value)
{
    if (m_app && m_app->defaults())
        m_app->defaults()->setValue(QString::fromLatin1(key), value);
}

bool HomeWindowModel::rail() const
{
    return flag("sidebarRail");
}

void HomeWindowModel::setRail(bool rail)
{
    // Compares with the stored value, so an unchanged rail writes nothing and signals nothing.
    if (rail == this->rail())
        return;
    setFlag("sidebarRail", rail);
    Q_EMIT railChanged();
}

QVariantList HomeWindowModel::sections() const
{
    const auto row = [](Section section, const QString &label, const char *symbol, const QString &help, int tourStep) {
        return QVariantMap{{QStringLiteral("section"), int(section)},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("symbol"), QString::fromLatin1(symbol)},
                           {QStringLiteral("help"), help},
                           {QStringLiteral("railHelp"), label},
                           {QStringLiteral("tourStep"), tourStep}};
    };
    // Rows follow the Section enum's order; Home has no tour step, which -1 marks.
    return {row(Home, tr("Home"), "house",
                tr("Record a meeting — the transcript, summary, and tasks appear when you stop."), -1),
            row(Meetings, tr("Meetings"), "text.bubble",
                tr("Browse, tag, re-summarize, and export your saved meetings."), TourStep::Meetings),
            row(Settings, tr("Settings"), "gearshape",
                tr("Transcription quality, language, integrations, and your account."), TourStep::Settings)};
}

QString HomeWindowModel::collapseSymbol() const
{
    return rail() ? QStringLiteral("chevron.right") : QStringLiteral("chevron.left");
}

QString HomeWindowModel::collapseHelp() const
{
    return rail() ? tr("Expand sidebar") : tr("Collapse sidebar to icons");
}

void HomeWindowModel::appeared()
{
    if (m_app && m_app->vm() && m_app->config())
        m_app->vm()->configure(*m_app->config());
    // The local flag keeps a second appearance from emitting again while setup is open.
    if (!flag("hasOnboarded") && !m_showOnboarding) {
        m_showOnboarding = true;
        Q_EMIT showOnboardingChanged();
    }
}

void HomeWindowModel::navigate(int section)
{
    const auto target = Section(section);
    const AppConfig *config = m_app ? m_app->config() : nullptr;
    // Only a move out of Settings with unsaved edits is held back; staying in Settings, or leaving
    // it with no unsaved edits, switches at once.
    if (m_selection == Settings && target != Settings && config && config->isDirty()) {
        setPendingLeave(target);
        return;
    }
    select(target);
}

void HomeWindowModel::select(int section)
{
    const auto target = Section(section);
    if (target == m_selection)
        return;
    m_selection = target;
    if (target != Home)
        setFlag("didExplore", true);
    Q_EMIT selectionChanged();
}

void HomeWindowModel::saveAndLeave()
{
    leaveTo(true);
}

void HomeWindowModel::discardAndLeave()
{
    leaveTo(false);
}

void HomeWindowModel::leaveTo(bool save)
{
    // Without an environment or config, leaving simply moves to the pending section.
    if (AppConfig *config = m_app ? m_app->config() : nullptr) {
        // A save that failed, or waits for the keyring, keeps the user in Settings, where the
        // form tells why, or how it ends.
        if (save && config->saveEdits() != AppConfig::SaveOutcome::Saved) {
            // Clearing pendingLeave ends the dialog and leaves the selection in Settings.
            setPendingLeave(std::nullopt);
            return;
        }
        if (!save)
            config->discardEdits();
    }
    // Example: with Meetings pending, discardAndLeave discards the edits, selects Meetings, then
    // clears pendingLeave.
    if (m_pendingLeave)
        select(*m_pendingLeave);
    setPendingLeave(std::nullopt);
}

void HomeWindowModel::keepEditing()
{
    setPendingLeave(std::nullopt);
}

void HomeWindowModel::setPendingLeave(std::optional<Section> section)
{
    if (section == m_pendingLeave)
        return;
    m_pendingLeave = section;
    Q_EMIT pendingLeaveChanged();
}

void HomeWindowModel::finishOnboarding(bool showTour)
{
    // Emits even when setup was not shown, and stores hasOnboarded so that appeared no longer
    // opens setup.
    m_showOnboarding = false;
    Q_EMIT showOnboardingChanged();
    setFlag("hasOnboarded", true);
    if (showTour) {
        select(Home);
        if (m_app && m_app->tour())
            m_app->tour()->start();
    }
}

QString HomeWindowModel::updateTitle(const QVariant &update)
{
    // A missing version key leaves an empty string in the title.
    return tr("Quorvella %1 is available").arg(update.toMap().value(QStringLiteral("version")).toString());
}

QString HomeWindowModel::updateMessage(const QVariant &update, const QString &currentVersion)
{
    return update.toMap().value(QStringLiteral("notes")).toString() + QStringLiteral("\n\n")
           + tr("You're on %1. Update downloads the new version — install it in place of this one.").arg(currentVersion);
}
