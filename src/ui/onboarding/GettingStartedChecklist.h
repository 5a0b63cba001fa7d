#pragma once

#include "AppEnvironment.h"

#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class TourController;
class UrlOpener;

// The getting-started checklist of the home window's titlebar: four first things to do,
// each ticked off by a flag in the user-defaults store that other parts of the app set
// ("hasSeenTour" by the tour, "didFirstTranscript" by the coordinator, "didExplore" by
// the home window, "didInvite" here), all through the one shared store. QSettings has no
// change signal, but every write posts the store an update request (its deferred save):
// the checklist watches for that event and re-reads the four flags then, so a write shows
// within the same turn of the event loop and nothing runs while nothing is written.
// Main thread only; the services must outlive the checklist.
class GettingStartedChecklist : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AppEnvironment *app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(bool didGuide READ didGuide NOTIFY flagsChanged)
    Q_PROPERTY(bool didTranscript READ didTranscript NOTIFY flagsChanged)
    Q_PROPERTY(bool didExplore READ didExplore NOTIFY flagsChanged)
    Q_PROPERTY(bool didInvite READ didInvite NOTIFY flagsChanged)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY flagsChanged)
    Q_PROPERTY(QString buttonSymbol READ buttonSymbol NOTIFY flagsChanged)
    Q_PROPERTY(QString title READ title NOTIFY flagsChanged)
    Q_PROPERTY(bool open READ isOpen WRITE setOpen NOTIFY openChanged)

public:
    struct Services {
        QSettings *defaults = nullptr;
        UrlOpener *urlOpener = nullptr;
        TourController *tour = nullptr;
    };

    explicit GettingStartedChecklist(QObject *parent = nullptr);
    GettingStartedChecklist(Services services, QObject *parent = nullptr);

    AppEnvironment *app() const { return m_app; }
    void setApp(AppEnvironment *app);

    bool didGuide() const { return m_flags[Guide]; }
    bool didTranscript() const { return m_flags[Transcript]; }
    bool didExplore() const { return m_flags[Explore]; }
    bool didInvite() const { return m_flags[Invite]; }
    int doneCount() const;
    QString buttonText() const;
    QString buttonSymbol() const;
    QString title() const;
    bool isOpen() const { return m_open; }
    void setOpen(bool open);

    // The button: opens or closes the popover.
    Q_INVOKABLE void toggle() { setOpen(!m_open); }
    // "Take the quick guide": closes the popover and starts the tour at its first step,
    // also when it was seen before.
    Q_INVOKABLE void takeGuide();
    // "Invite a friend": ticks the item, closes the popover and hands the invitation to
    // the mail program (a new message with no recipient, the subject and the body filled in).
    Q_INVOKABLE void invite();

    // The invitation mail's address.
    static QUrl inviteMail();

signals:
    void appChanged();
    void flagsChanged();
    void openChanged();

private:
    enum Flag { Guide, Transcript, Explore, Invite, FlagCount };

    bool eventFilter(QObject *watched, QEvent *event) override;
    void attach(Services services);
    void readFlags();

    QPointer<AppEnvironment> m_app;
    Services m_services;
    bool m_flags[FlagCount] = {};
    bool m_open = false;
};
