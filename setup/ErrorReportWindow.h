#pragma once

#include <QWidget>
#include <filesystem>

class QTextEdit;

namespace setup {

// The error-report viewer: a window of its own with the read-only text of a report.
class ErrorReportWindow : public QWidget {
    Q_OBJECT
  public:
    explicit ErrorReportWindow(QWidget* parent = nullptr);

    // Reads the report and shows its text, centred, in front, without taking the focus from
    // the window the user is in.
    void showReport(const std::filesystem::path& file);

    QTextEdit* errorTV() const { return _errorTV; }

  private:
    QTextEdit* _errorTV = nullptr;
};

}  // namespace setup
