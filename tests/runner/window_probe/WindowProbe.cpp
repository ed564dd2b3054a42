// Shows a window and says where it opened: the platform plug-in's name, then whether the
// window was exposed (the compositor mapped it) before its time ran out. Exit status 0 only
// when it was.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Ostrel window probe"));
    window.resize(320, 200);
    window.show();
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
    std::fflush(stdout);

    int result = 2;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (window.windowHandle() != nullptr && window.windowHandle()->isExposed()) {
            std::printf("exposed %dx%d\n", window.width(), window.height());
            result = 0;
            app.quit();
        }
    });
    poll.start(10);
    QTimer::singleShot(15000, &app, [&] {
        std::printf("not exposed\n");
        app.quit();
    });
    app.exec();
    std::fflush(stdout);
    // Qt 6.4's Wayland client can deadlock tearing its connection down (the display's
    // destructor waits for its event thread, itself waiting in wl_display_read_events), about
    // once in fifty runs: what the probe reports is said by now, so it leaves without it.
    std::_Exit(result);
}
