#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QRect>
#include <QSize>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

// Keeps a window inside its screen's free area (what the desktop's panels leave): it opens at
// its wanted size or smaller, centred on the window named in `over` or else on the screen, and
// its minimum size gives way on a screen too small for it, so that a maximized window shows
// all of its content. The window is placed when the component is complete and at each
// `place()`; once the desktop has framed it, its minimum is fitted again to the real frame.
class WindowFit : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QWindow *window MEMBER m_window)
    Q_PROPERTY(QWindow *over MEMBER m_over)
    Q_PROPERTY(QSize wantedSize MEMBER m_wanted)
    Q_PROPERTY(QSize minimumSize MEMBER m_minimum)

public:
    struct Geometry {
        QRect client;    // the window's inside, without the desktop's frame
        QSize minimum;
        bool operator==(const Geometry &) const = default;
    };

    // Where a window whose frame adds `frame` goes in the free area `available`. `over` is the
    // frame of the window to centre on; empty: centre on the free area.
    static Geometry fitted(const QRect &available, const QMargins &frame, const QSize &wanted,
                           const QSize &minimum, const QRect &over = {});

    using QObject::QObject;

    void classBegin() override {}
    void componentComplete() override;
    // Places the window anew; call before showing it again.
    Q_INVOKABLE void place();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitMinimumToFrame();

    QPointer<QWindow> m_window;
    QPointer<QWindow> m_over;
    QSize m_wanted;
    QSize m_minimum;
    bool m_framed = false; // the minimum was fitted to the desktop's frame since the last showing
};
