// The project's QML modules are static libraries: a test executable imports their plugins.
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Quorvella_UIPlugin)
Q_IMPORT_QML_PLUGIN(Quorvella_ViewsPlugin)
