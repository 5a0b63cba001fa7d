// A meeting application's call window, shown over AT-SPI for the accessibility tests and the
// speaker-read benchmark: a gallery of participant tiles, a label that says who is speaking and
// a toolbar whose last button is "Leave". It needs an X display; it prints "ready" once its
// window is shown, and a line "speaker NAME" on its standard input makes NAME the speaker.
//
// Usage: atspi_call_window [ELEMENTS]   (about that many accessible elements; 100 by default)

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int galleryColumns = 40;
constexpr int elementsPerTile = 3; // the tile, its name and its microphone state

QString speakingText(const QString &name)
{
    return name + QStringLiteral(" is speaking");
}

} // namespace

int main(int argc, char **argv)
{
    // Qt speaks AT-SPI only when an assistive technology is on; a call under a screen reader is.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const int elements = argc > 1 ? std::max(QString::fromLocal8Bit(argv[1]).toInt(), 10) : 100;

    QWidget window;
    window.setWindowTitle(QStringLiteral("Meeting"));
    auto *layout = new QVBoxLayout(&window);
    auto *gallery = new QWidget;
    auto *grid = new QGridLayout(gallery);
    // The window, the gallery, the speaking label, the toolbar and its two buttons.
    int count = 6;
    for (int tile = 0; count + elementsPerTile <= elements; ++tile, count += elementsPerTile) {
        auto *frame = new QFrame;
        auto *tileLayout = new QVBoxLayout(frame);
        tileLayout->addWidget(new QLabel(QStringLiteral("Participant %1").arg(tile)));
        tileLayout->addWidget(new QLabel(QStringLiteral("Microphone muted")));
        grid->addWidget(frame, tile / galleryColumns, tile % galleryColumns);
    }
    layout->addWidget(gallery);
    auto *speaking = new QLabel(speakingText(QStringLiteral("Bob Stone")));
    layout->addWidget(speaking);
    auto *toolbar = new QWidget;
    auto *buttons = new QHBoxLayout(toolbar);
    buttons->addWidget(new QPushButton(QStringLiteral("Mute")));
    buttons->addWidget(new QPushButton(QStringLiteral("Leave")));
    layout->addWidget(toolbar);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[256];
        const ssize_t length = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (length <= 0) {
            app.quit(); // the test has gone
            return;
        }
        const QString command = QString::fromUtf8(line, length).trimmed();
        if (command.startsWith(QStringLiteral("speaker ")))
            speaking->setText(speakingText(command.mid(8)));
    });

    window.show();
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
