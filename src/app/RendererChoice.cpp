/*
 * Asks OpenGL for its renderer name through a throwaway offscreen context. When that name is a
 * known software rasterizer, Qt Quick switches to its software backend.
 */
#include "RendererChoice.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>

void preferSoftwareRendererWithoutGpu()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return;
    // Only the desktop platforms draw through OpenGL; the offscreen one of tests has none to ask.
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && !platform.startsWith(QLatin1String("wayland")))
        return;
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    // Without a working context there is nothing to ask, and the default renderer stays.
    if (!context.create() || !context.makeCurrent(&surface))
        return;
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    // A null name becomes empty, which matches none of the three. Lowercasing makes the match
    // ignore case.
    const QByteArray renderer = QByteArray(name ? name : "").toLower();
    context.doneCurrent();
    if (renderer.contains("llvmpipe") || renderer.contains("softpipe") || renderer.contains("swrast"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}
