/*
 * Lists the shell's screenshots, each with a name, the root view QML, a step run on the Scene
 * before the view is built, and a step run on the shown item once the session restore has
 * finished. main then waits for the window to settle and saves it as name.png. Most states are set
 * up through scene.account and scene.defaults before the view exists.
 */
#include "LoginViewModel.h"
#include "Scene.h"

namespace {

const QString root = QStringLiteral("import Quorvella.Views\nRootView {}\n");

// Takes the first LoginViewModel found under the view, so the view must hold one.
LoginViewModel &login(QQuickItem &view)
{
    return *view.findChild<LoginViewModel *>();
}

} // namespace

QList<Shot> shellShots()
{
    return {
        {QStringLiteral("splash"), root, [](Scene &scene) { scene.account.restoring = true; }, {}},
        {QStringLiteral("signin"), root, {}, {}},
        {QStringLiteral("signin-error"), root, {},
         [](Scene &scene, QQuickItem &view) {
             login(view).setEmail(QStringLiteral("ada@example.com"));
             login(view).setPassword(QStringLiteral("secret"));
             login(view).submit();
             // main finishes only what is waiting before this step runs, so the submit stays
             // pending. Failing it here shows the error message.
             scene.account.fail(QStringLiteral("Invalid email or password."));
         }},
        {QStringLiteral("signin-busy"), root, {},
         [](Scene &, QQuickItem &view) {
             login(view).setEmail(QStringLiteral("ada@example.com"));
             login(view).setPassword(QStringLiteral("secret"));
             login(view).submit();
         }},
        {QStringLiteral("signin-code"), root, [](Scene &scene) { scene.account.pending = QStringLiteral("ada@example.com"); },
         [](Scene &, QQuickItem &view) { login(view).setCode(QStringLiteral("1234")); }},
        {QStringLiteral("home"), root, [](Scene &scene) { scene.account.signedIn = true; }, {}},
        {QStringLiteral("home-rail"), root,
         [](Scene &scene) {
             scene.account.signedIn = true;
             scene.defaults->setValue(QStringLiteral("sidebarRail"), true);
         },
         {}},
        {QStringLiteral("home-support-sheet"), root, [](Scene &scene) { scene.account.signedIn = true; },
         [](Scene &, QQuickItem &view) {
             // Without a supportButton, no click happens and the picture shows the plain home
             // screen.
             if (auto *button = view.findChild<QQuickItem *>(QStringLiteral("supportButton")))
                 QMetaObject::invokeMethod(button, "clicked");
         }},
        {QStringLiteral("home-onboarding"), root,
         [](Scene &scene) {
             scene.account.signedIn = true;
             scene.defaults->setValue(QStringLiteral("hasOnboarded"), false);
         },
         {}},
        {QStringLiteral("home-tour"), root, [](Scene &scene) { scene.account.signedIn = true; },
         [](Scene &scene, QQuickItem &) { scene.tour->start(); }},
    };
}
