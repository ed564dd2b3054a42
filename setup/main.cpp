#include <QApplication>
#include <QLocale>
#include <QStringList>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>

#include "setup/Ostrel_4AppDelegate.h"

namespace {

// The first of the user's languages that the wizard has texts for; English otherwise.
void installTranslation(QApplication& app) {
    auto* translator = new QTranslator(&app);
    for (const QString& language : QLocale::system().uiLanguages()) {
        const QString base = QLocale(language).name().section('_', 0, 0);
        if (translator->load(QStringLiteral(":/translations/Ostrel4_") + base)) {
            app.installTranslator(translator);
            setup::Ostrel_4AppDelegate::setFirstLocalization(base.toStdString());
            return;
        }
    }
    if (translator->load(QStringLiteral(":/translations/Ostrel4_en"))) {
        app.installTranslator(translator);
        setup::Ostrel_4AppDelegate::setFirstLocalization("en");
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Ostrel 4"));
    app.setOrganizationName(QStringLiteral("Ostrel"));
    app.setDesktopFileName(QStringLiteral("ostrel-4"));
    installTranslation(app);

    int status = 0;
    {
        setup::Ostrel_4AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        // The desktop opens the project's files with the wizard.
        delegate.openFiles(app.arguments().mid(1));
        status = app.exec();
    }
    // As the runner does: Qt's Wayland teardown can hang, and everything is written by now.
    std::fflush(nullptr);
    std::_Exit(status);
}
