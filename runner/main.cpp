#include <QApplication>
#include <QLocale>
#include <QTranslator>

#include "runner/CloneCopyEngine.h"
#include "runner/MissingCompareEngine.h"
#include "runner/Ostrel_ActionAppDelegate.h"
#include "runner/PermissionRepair.h"
#include "runner/QtMainThreadDispatcher.h"
#include "runner/RunnerCommandLine.h"
#include "runner/RunnerPreferences.h"
#include "runner/SpawnedToolProcess.h"
#include "runner/StepMachine.h"

#include <chrono>
#include <iostream>
#include <thread>

namespace {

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
    // Every user id is root by now (RunnerCommandLine); the user is known apart.
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Ostrel Action"));
    app.setQuitOnLastWindowClosed(false);
    installTranslation(app, requestedLanguage(argc, argv));

    runner::Ostrel_ActionAppDelegate::initialize();
    runner::PermissionRepair repair(runner::SpawnedToolProcess::launch, [](double s) {
        std::this_thread::sleep_for(std::chrono::duration<double>(s));
    });
    runner::StepMachineEnvironment environment;
    runner::QtMainThreadDispatcher dispatcher;
    const bool compareDataInFiles =
        runner::RunnerPreferences(runner::RunnerPreferences::defaultFile()).compareFileSize();
    const std::string userHome = runner::RunnerCommandLine::invokingUserHome();
    environment.makeCopyEngine = [&dispatcher, compareDataInFiles, userHome](
                                     const model::OstrelAction& action,
                                     runner::CopyEngineDelegate& delegate) {
        engine::CloneCopyUtil::Environment copyEnvironment;
        copyEnvironment.dispatcher = &dispatcher;
        copyEnvironment.compareDataInFiles = compareDataInFiles;
        return std::unique_ptr<runner::CopyEngine>(
            std::make_unique<runner::CloneCopyEngine>(action, delegate, copyEnvironment, userHome));
    };
    environment.defaultCompareTool = []() -> runner::CompareEngine& {
        return runner::MissingCompareEngine::defaultCompareTool();
    };
    environment.repairPermissions = [repair](const std::string& volume, const auto& sink) {
        repair.repairPermissions(volume, sink);
    };
    runner::Ostrel_ActionAppDelegate delegate(std::move(environment));
    delegate.applicationDidFinishLaunching(argv[2]);
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    return runner::RunnerCommandLine::main(argc, argv, runApplication);
}
