// A meeting application's call window, shown over AT-SPI for the accessibility tests and the
// speaker-read benchmark: a gallery of participant tiles, a line that says who is speaking and
// a toolbar whose last button is "Leave". It needs an X display; it prints "ready" once its
// window is shown, and a line "speaker NAME" on its standard input makes NAME the speaker. A
// line "busy SECONDS" makes it answer nothing for that long, as a client busy on a loaded
// machine; it prints "busy" first.
//
// Participants' names are labels, whose text is their accessible name, as in a native client;
// or, with "text", text elements whose names are empty and whose text holds the name, as a
// browser-based call shows them.
//
// Usage: atspi_call_window [ELEMENTS] [labels|text]   (about that many accessible elements;
//                                                     100 and labels by default)

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QThread>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

constexpr int galleryColumns = 40;
constexpr int elementsPerTile = 3; // the tile, its name and its microphone state

QString speakingText(const QString &name)
{
    return name + QStringLiteral(" is speaking");
}

// A line of text that the window shows, with a way to change it.
struct Line {
    QWidget *widget;
    std::function<void(const QString &)> setText;
};

Line makeLine(const QString &text, bool asTextElement)
{
    if (!asTextElement) {
        auto *label = new QLabel(text);
        return {label, [label](const QString &changed) { label->setText(changed); }};
    }
    auto *field = new QLineEdit(text);
    field->setReadOnly(true);
    field->setFrame(false);
    return {field, [field](const QString &changed) { field->setText(changed); }};
}

} // namespace

int main(int argc, char **argv)
{
    // Qt speaks AT-SPI only when an assistive technology is on; a call under a screen reader is.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const int elements = argc > 1 ? std::max(QString::fromLocal8Bit(argv[1]).toInt(), 10) : 100;
    const bool textElements = argc > 2 && QString::fromLocal8Bit(argv[2]) == QLatin1String("text");

    QWidget window;
    window.setWindowTitle(QStringLiteral("Meeting"));
    auto *layout = new QVBoxLayout(&window);
    auto *gallery = new QWidget;
    auto *grid = new QGridLayout(gallery);
    // The application, the window, the gallery, the speaking line, the toolbar and its two
    // buttons: with the tiles, the leave button is at most the ELEMENTS-th element of a walk.
    int count = 7;
    for (int tile = 0; count + elementsPerTile <= elements; ++tile, count += elementsPerTile) {
        auto *frame = new QFrame;
        auto *tileLayout = new QVBoxLayout(frame);
        tileLayout->addWidget(makeLine(QStringLiteral("Participant %1").arg(tile), textElements).widget);
        tileLayout->addWidget(makeLine(QStringLiteral("Microphone muted"), textElements).widget);
        grid->addWidget(frame, tile / galleryColumns, tile % galleryColumns);
    }
    layout->addWidget(gallery);
    const Line speaking = makeLine(speakingText(QStringLiteral("Bob Stone")), textElements);
    layout->addWidget(speaking.widget);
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
        if (command.startsWith(QStringLiteral("speaker "))) {
            speaking.setText(speakingText(command.mid(8)));
        } else if (command.startsWith(QStringLiteral("busy "))) {
            std::puts("busy");
            std::fflush(stdout);
            QThread::sleep(command.mid(5).toUInt());
        }
    });

    window.show();
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
