#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "cli/CommandOutcome.h"
#include "platform/Date.h"

namespace cli {

// `ostrel errors [--json] [FILE]`: an error report (the user's latest, or FILE) as the
// wizard's error viewer shows it, or its errors as JSON records.
class ErrorsCommand {
  public:
    struct Options {
        // The report to show; none for the latest report of the user running the wizard.
        std::optional<std::filesystem::path> file;
        // The home folder whose latest report is shown; none for that user's own.
        std::optional<std::string> home;
        bool json = false;
        // The time of display, which the viewer shows on a run's header line.
        platform::Date now = platform::Date::now();
    };

    // Status 0 with the viewer's text (an empty report prints nothing), or one JSON
    // document listing every error of the report, the viewer's cut at 300 and its stop at a
    // lost or full destination aside. Status 2, nothing on standard output and one line for
    // standard error when there is no report, when it is not a regular file or can't be
    // read, or when it is damaged or not an error report.
    static CommandOutcome run(const Options& options);
};

}  // namespace cli
