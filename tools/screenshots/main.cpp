#include "BrandFont.h"
#include "HomeFixture.h"
#include "Logging.h"
#include "SettingsDesktopFakes.h"
#include "Scene.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Quorvella_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Quorvella_UIPlugin)

namespace {

void collectCanvases(QQuickItem *item, QList<QQuickItem *> &canvases)
{
    if (!item->isVisible())
        return;
    if (item->inherits("QQuickCanvasItem"))
        canvases.append(item);
    for (QQuickItem *child : item->childItems())
        collectCanvases(child, canvases);
}

// A canvas paints on a frame after the one it was asked on: a picture taken before would miss
// what the window shows (the tour's dimming). Asks each shown canvas for a paint and waits
// until it has painted; false when one never did.
bool waitForCanvases(QQuickItem *root)
{
    QList<QQuickItem *> canvases;
    collectCanvases(root, canvases);
    bool painted = true;
    for (QQuickItem *canvas : canvases) {
        QSignalSpy spy(canvas, SIGNAL(painted()));
        QMetaObject::invokeMethod(canvas, "requestPaint");
        painted = (spy.count() > 0 || spy.wait(5000)) && painted;
    }
    return painted;
}

// The scene frame of every shown item: while one changes, a layout or a move is under way.
void collectFrames(QQuickItem *item, QList<QRectF> &frames)
{
    if (!item->isVisible())
        return;
    frames.append(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
    for (QQuickItem *child : item->childItems())
        collectFrames(child, frames);
}

// A picture taken while the layouts still settle, or while something eases to its place,
// shows it half-way. Waits until two looks 100 ms apart find every item where it was; false
// when they kept moving for five seconds.
bool waitUntilSettled(QQuickItem *root)
{
    QList<QRectF> before;
    collectFrames(root, before);
    for (int waited = 0; waited < 5000; waited += 100) {
        QTest::qWait(100);
        QList<QRectF> now;
        collectFrames(root, now);
        if (now == before)
            return true;
        before = std::move(now);
    }
    return false;
}

} // namespace

// Renders every screen and sheet in its main states to DIR/<screen-state>.png, offscreen, at
// a fixed window size, with the brand font and icons.
int main(int argc, char *argv[])
{
    useQuorvellaLogFormat();
    QGuiApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        qWarning("usage: quorvella-screenshots DIR");
        return 2;
    }
    const QDir out(app.arguments().at(1));
    if (!QDir().mkpath(out.path()))
        return 1;
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    Brand::registerFonts();

    const QList<Shot> shots = shellShots() + homeShots() + settingsShots() + libraryShots();
    int failures = 0;
    for (const Shot &shot : shots) {
        Scene scene;
        scene.reduceMotion.set(true); // still pictures: no animation half-way
        // The home window's cards over a coordinator of fakes; the Home pictures provide their own.
        HomeFixture home;
        SettingsDesktopFakes desktop;
        home.vm.configure(home.base.config);
        home.prepareModel();
        HomePage::provide(&home.page);
        AppEnvironment::Objects objects = scene.environment->objects();
        objects.vm = &home.vm;
        objects.keychain = &home.base.keychain;
        objects.network = &home.base.network;
        desktop.standIn(objects);
        AppEnvironment environment(objects);
        AppEnvironment::provide(&environment);
        if (shot.before)
            shot.before(scene);
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(shot.size);
        QQmlComponent component(view.engine());
        component.setData(shot.qml.toUtf8(), QUrl(QStringLiteral("qrc:/screenshots/%1.qml").arg(shot.name)));
        auto *item = qobject_cast<QQuickItem *>(component.create());
        if (!item) {
            qWarning().noquote() << shot.name << component.errorString();
            ++failures;
            continue;
        }
        view.setContent(component.url(), &component, item);
        view.show();
        QTest::qWait(50);
        while (scene.account.waiting()) // the gate's session restore ends at once
            scene.account.finish();
        if (shot.after)
            shot.after(scene, *item);
        if (!waitUntilSettled(view.contentItem())) {
            qWarning().noquote() << shot.name << "the window never came to rest";
            ++failures;
        }
        if (!waitForCanvases(view.contentItem())) {
            qWarning().noquote() << shot.name << "a canvas did not paint";
            ++failures;
        }
        const QString file = out.filePath(shot.name + QStringLiteral(".png"));
        if (!view.grabWindow().save(file)) {
            qWarning().noquote() << "could not write" << file;
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
