#include <QApplication>
#include <QLocale>
#include <QSocketNotifier>
#include <QTranslator>

#include "platform/PlainLoopDispatcher.h"
#include "runner/HelperClient.h"
#include "runner/Ostrel_ActionAppDelegate.h"
#include "runner/PrivilegedHelper.h"
#include "runner/QtMainThreadDispatcher.h"
#include "runner/RunnerCommandLine.h"
#include "runner/StepMachine.h"
#include "runner/WorkingEnvironment.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

namespace {

// SIGTERM and SIGINT reach the main loop through a pipe: the handler only writes a byte, the
// loop does the stopping.
int stopPipe[2] = {-1, -1};

void noteStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(stopPipe[1], &byte, 1);
}

// The read end of the pipe, or -1 when it can't be made (the signals then keep their default).
int installStopSignals() {
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    struct sigaction action {};
    action.sa_handler = noteStopSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    return stopPipe[0];
}

void drain(int fd) {
    char bytes[64];
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
}

// The setup program passes its language as "-AppleLanguages (fr)".
QString requestedLanguage(int argc, char** argv) {
    if (argc >= 5 && QString::fromLocal8Bit(argv[3]) == QLatin1String("-AppleLanguages")) {
        QString language = QString::fromLocal8Bit(argv[4]).remove('(').remove(')').remove('"');
        language = language.section(',', 0, 0).trimmed();
        if (!language.isEmpty()) {
            return language;
        }
    }
    return QLocale().name();
}

void installTranslation(QApplication& app, const QString& language) {
    auto* translator = new QTranslator(&app);
    QString base = QLocale(language).name().section('_', 0, 0);
    if (translator->load(QStringLiteral(":/translations/OstrelAction_") + base) ||
        translator->load(QStringLiteral(":/translations/OstrelAction_en"))) {
        app.installTranslator(translator);
    }
}

int runApplication(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Ostrel Action"));
    app.setQuitOnLastWindowClosed(false);
    installTranslation(app, requestedLanguage(argc, argv));

    runner::Ostrel_ActionAppDelegate::initialize();
    runner::QtMainThreadDispatcher dispatcher;
    const std::string executable = runner::RunnerCommandLine::executablePath(argv[0]);
    runner::MainController::ActionControllerFactory makeController;
    if (::geteuid() == 0) {
        // Root already (every user id, see RunnerCommandLine): the work runs here.
        makeController = [&dispatcher](runner::RunnerDisplay& display) {
            return std::unique_ptr<runner::ActionController>(std::make_unique<runner::StepMachine>(
                display, runner::workingEnvironment(dispatcher)));
        };
    } else {
        // The user's window: the work runs in the helper polkit starts as root.
        const std::vector<std::string> language{argv[3], argv[4]};
        makeController = [executable, language](runner::RunnerDisplay& display) {
            return std::unique_ptr<runner::ActionController>(std::make_unique<runner::HelperClient>(
                display,
                std::vector<std::string>{runner::RunnerCommandLine::kPkexecPath, executable,
                                         std::to_string(runner::RunnerCommandLine::kHelperMode)},
                language));
        };
    }
    int status = 0;
    {
        runner::Ostrel_ActionAppDelegate delegate(makeController);
        std::unique_ptr<QSocketNotifier> stopNotifier;
        if (const int stops = installStopSignals(); stops >= 0) {
            stopNotifier = std::make_unique<QSocketNotifier>(stops, QSocketNotifier::Read);
            QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, [&delegate, stops] {
                drain(stops);
                delegate.stopAsCancel();
            });
        }
        delegate.applicationDidFinishLaunching(argv[2]);
        status = app.exec();
    }
    // Everything of the run is written and closed by now (the delegate waited for the engine
    // or the helper). Qt 6.4's Wayland connection can hang while it is torn down (its event
    // thread stuck in a read), so the program ends here rather than in Qt's destructors.
    std::fflush(nullptr);
    std::_Exit(status);
}

// The headless helper: the engines' timers run on a loop of their own, the conversation with
// the window on the main thread.
int runHelper(int, char** argv) {
    std::unique_ptr<platform::PlainLoopDispatcher> dispatcher;
    std::mutex ready;
    std::condition_variable readyChanged;
    std::thread loop([&] {
        auto own = std::make_unique<platform::PlainLoopDispatcher>();
        platform::PlainLoopDispatcher* running = own.get();
        {
            std::lock_guard guard(ready);
            dispatcher = std::move(own);
        }
        readyChanged.notify_all();
        running->run();
    });
    {
        std::unique_lock guard(ready);
        readyChanged.wait(guard, [&] { return dispatcher != nullptr; });
    }
    int status = runner::PrivilegedHelper::run(argv[2], runner::workingEnvironment(*dispatcher),
                                               STDIN_FILENO, STDOUT_FILENO, installStopSignals());
    dispatcher->shutdown();
    loop.join();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    return runner::RunnerCommandLine::main(argc, argv, runApplication, runHelper);
}
