#pragma once

#include "BrandFont.h"
#include "FieldAccessible.h"

#include <QObject>
#include <QQmlEngine>
#include <QQuickStyle>

// The setup of a Qt Quick test: the views' fixed style, the brand fonts and the text fields'
// accessibility, as the application has them. A test that needs more (the application's objects over fakes)
// derives from it, re-declares the slots it extends and calls these first.
class QuickTestSetup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        Brand::registerFonts();
        FieldAccessible::install();
    }
    // The modules' qmldir files are compiled into the resources under qrc:/Quorvella/….
    void qmlEngineAvailable(QQmlEngine *engine) { engine->addImportPath(QStringLiteral("qrc:/")); }
};
