/*
 * Shows a report file in a window of its own: the constructor builds a read-only text view that
 * does not wrap lines, and showReport reads the file through ErrorReportText with the app's
 * localizer. It then replaces the text, centres the window on the primary screen and brings it to
 * the front without activating it.
 */
#include "setup/ErrorReportWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>

#include "setup/Ostrel_4AppDelegate.h"
#include "setup/core/ErrorReportText.h"

namespace setup {

ErrorReportWindow::ErrorReportWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(Ostrel_4AppDelegate::localized("Error report window title"));
    setObjectName(QStringLiteral("errorWin"));
    auto* layout = new QVBoxLayout(this);
    _errorTV = new QTextEdit(this);
    _errorTV->setObjectName(QStringLiteral("errorTV"));
    _errorTV->setReadOnly(true);
    _errorTV->setLineWrapMode(QTextEdit::NoWrap);
    _errorTV->setAccessibleName(Ostrel_4AppDelegate::localized("Error report window title"));
    layout->addWidget(_errorTV);
    resize(720, 420);
}

void ErrorReportWindow::showReport(const std::filesystem::path& file) {
    const ErrorReportText report =
        ErrorReportText::fromFile(file, Ostrel_4AppDelegate::localizer());
    // Plain text: paths and messages of the report are shown, never interpreted.
    _errorTV->setPlainText(QString::fromStdString(report.text));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centring uses the window's current size, which is 720 by 420 from the constructor unless
        // it has been resized since.
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // The attribute must be set before show() to take effect; raise() then puts the window above
    // the others.
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    show();
    raise();
}

}  // namespace setup
