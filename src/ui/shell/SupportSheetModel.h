#pragma once

#include "AppEnvironment.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// The support sheet: a new mail to the support address with a fixed subject, and a copy of
// the address to the clipboard. `copied` stays true until the sheet is built anew.
class SupportSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppEnvironment *app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(QString email READ email NOTIFY appChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)

public:
    using QObject::QObject;

    AppEnvironment *app() const { return m_app; }
    void setApp(AppEnvironment *app);
    QString email() const { return m_app ? m_app->supportEmail() : QString(); }
    // "mailto:" the address "?subject=Quorvella%20feedback".
    QUrl mailUrl() const;
    bool copied() const { return m_copied; }

    Q_INVOKABLE void openMail();
    Q_INVOKABLE void copyAddress();

Q_SIGNALS:
    void appChanged();
    void copiedChanged();

private:
    QPointer<AppEnvironment> m_app;
    bool m_copied = false;
};
