#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "platform/ErrorRecord.h"
#include "platform/Value.h"
#include "setup/core/LocalizedFormat.h"

namespace setup {

// The text of the error-report viewer: the runner's report "LatestErrors.osl4errors" (a
// keyed archive whose root is an array of NSError objects) as lines of text.
//
// At most 300 errors are listed, then a line says how many were not shown. A cancel (code 5
// of "CloneCopyUtilErrorDomain") is a line of its own; a lost destination (6) or a full one
// (8) ends the listing with its text. A file that is not a readable report gives a clear
// message instead of a listing; decoding is bounded and never crashes.
class ErrorReportText {
  public:
    static constexpr const char* kReportFileName = "LatestErrors.osl4errors";
    static constexpr std::size_t kMaxShownErrors = 300;
    // Reports larger than this are not read (the runner's are far smaller).
    static constexpr std::uintmax_t kMaxReportBytes = 64u * 1024 * 1024;

    // Localisation keys used by the viewer and by "show latest errors".
    static constexpr const char* kCancelKey = "code 5 user cancels";
    static constexpr const char* kDestinationLostKey = "code 6 destination unmounted";
    static constexpr const char* kDestinationFullKey = "code 8 destination is full.";
    static constexpr const char* kHiddenErrorsFormatKey = "%ld errors not shown\n";
    static constexpr const char* kErrorFormatKey = "error format";
    static constexpr const char* kUnreadableReportKey = "Error report unreadable";
    static constexpr const char* kNoReportTitleKey = "Latest error title";
    static constexpr const char* kNoReportMessageKey = "Latest error message";
    static constexpr const char* kNoReportButtonKey = "Latest error button";

    enum class State {
        Listed,      // a report was read (possibly with no error in it)
        Empty,       // no file, or an empty one: an empty window
        Unreadable,  // not a keyed archive of an array: the text says so
    };

    State state = State::Empty;
    std::string text;
    std::size_t shownErrors = 0;   // errors given a line (the stopping one included)
    std::size_t hiddenErrors = 0;  // errors beyond the 300 kept
    bool stopped = false;          // the listing ended at code 6 or 8

    // "<home>/Library/Application Support/Ostrel 4/Logs/LatestErrors.osl4errors" of the user
    // running the wizard.
    static std::filesystem::path latestErrorsPath();
    // Whether a regular file is at latestErrorsPath() (a link there does not count): when
    // not, "show latest errors" beeps and shows the alert with the three keys above.
    static bool latestErrorsExist();

    // The viewer's text for the file at `path` (a file the user opened: a final link is
    // followed, but only a regular file is read, and no FIFO is waited on). `now` is the
    // time of display shown on the header lines.
    static ErrorReportText fromFile(const std::filesystem::path& path, const Localizer& localize,
                                    platform::Date now = platform::Date::now());
    // The same for the bytes of a report.
    static ErrorReportText fromData(const platform::Data& bytes, const Localizer& localize,
                                    platform::Date now = platform::Date::now());
    // The same for the decoded root array.
    static ErrorReportText fromErrors(const platform::Array& errors, const Localizer& localize,
                                      platform::Date now = platform::Date::now());

    // One error as a line (no newline): "<time description>: " when the user info has
    // "OSL4TimeKey", then the "error format" filled with (failure reason, else the underlying
    // error, else the error's own description text; the file path), then " (<more info>)"
    // when there is one. Without user info, the error's own description.
    static std::string stringFromError(const platform::ErrorRecord& error,
                                       const Localizer& localize);
};

}  // namespace setup
