import QtQuick
import Quorvella.UI
import Quorvella.Views

// The content of every main window: the splash while the stored session is restored, the
// home window while a user is signed in, the sign-in screen otherwise. Each switch builds
// the chosen view anew. The gate restores the session once when it comes on screen.
Item {
    id: root
    objectName: "rootView"
    // The home window's root; the application sets it, tests may set a stand-in.
    property Component homeView: Component { ContentView {} }

    StartupGate {
        id: gate
        app: App
    }
    Component.onCompleted: gate.restore()

    Loader {
        objectName: "gateContent"
        anchors.fill: parent
        sourceComponent: gate.screen === StartupGate.Splash ? splash
                         : gate.screen === StartupGate.Home ? root.homeView : signIn
    }
    Component { id: splash; SplashView {} }
    Component { id: signIn; LoginView {} }
}
