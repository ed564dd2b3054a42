/*
 * Turns the runner's error report into the viewer's text. fromFile reads the bytes through
 * readReport (regular files only, size-capped), fromData decodes them with the keyed unarchiver,
 * and fromErrors walks the decoded array, giving each error one line through stringFromError or a
 * special text for header, cancel and destination records. describe, stringValue and
 * localizedDescription build the description text of stored values, going through errorDescription
 * again for nested errors. latestErrorsPath and latestErrorsExist locate the report in the
 * wizard's Logs folder for "show latest errors".
 */
#include "setup/core/ErrorReportText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/KeyedUnarchiver.h"
#include "platform/NoFollowPath.h"
#include "platform/UniqueFd.h"
#include "services/VEK_StringUtils.h"
#include "setup/core/SetupUserFolder.h"

namespace setup {

namespace {

using platform::Value;

// Domain and codes the runner stores in its error records; fromErrors compares them exactly, so a
// record of any other domain with code 5, 6 or 8 gets the ordinary line.
constexpr const char* kActionInfosDomain = "CloneCopyUtilActionInfosDomain";
constexpr const char* kErrorDomain = "CloneCopyUtilErrorDomain";
constexpr std::int64_t kCodeCancelled = 5;
constexpr std::int64_t kCodeDestinationLost = 6;
constexpr std::int64_t kCodeDestinationFull = 8;
// User-info keys of the runner's own records: the time prefix, the parenthesised extra info, and
// the two paths whose presence marks a header record.
constexpr const char* kTimeKey = "OSL4TimeKey";
constexpr const char* kMoreInfosKey = "OSL4MoreInfosKey";
constexpr const char* kSourcePathKey = "srcPath";
constexpr const char* kDestinationPathKey = "dstPath";

// The platform's user-info keys, and the constant names that some of our writers store
// instead of the constants' values: both are read.
const Value* findEither(const platform::Dictionary& info, const char* key, const char* alias) {
    // The platform key wins; the alias is looked up only when the key is absent, so a dictionary
    // holding both shows the key's value.
    const platform::Value* value = info.find(key);
    return value != nullptr ? value : info.find(alias);
}

std::string errorDescription(const platform::ErrorRecord& error);

// The text a value shows as, the way the platform describes objects in messages.
std::string describe(const Value& value) {
    // Types are tried in this order; a value that is none of them and not an archived error gives
    // an empty string, which stringValue then treats as missing.
    if (const std::string* text = value.asString()) {
        return *text;
    }
    if (const platform::Date* date = value.asDate()) {
        return date->description();
    }
    if (const std::int64_t* number = value.asInteger()) {
        return std::to_string(*number);
    }
    // Reals use %g, so 2.5 shows as "2.5" and 1e20 as "1e+20".
    if (const double* real = value.asReal()) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%g", *real);
        return buffer;
    }
    // Booleans show as the digits 1 and 0, not as words.
    if (const bool* flag = value.asBool()) {
        return *flag ? "1" : "0";
    }
    // A nested error, such as an underlying one, shows as its full description, which can in turn
    // describe values of its own user info.
    if (auto error = platform::ErrorRecord::fromArchived(value)) {
        return errorDescription(*error);
    }
    return std::string();
}

std::optional<std::string> stringValue(const platform::Dictionary& info, const char* key,
                                       const char* alias) {
    // Null values and values with no text count as absent, so callers fall through to their next
    // choice.
    const Value* value = findEither(info, key, alias);
    if (value == nullptr || value->isNull()) {
        return std::nullopt;
    }
    std::string text = describe(*value);
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

// The stored description when there is one; otherwise a generic sentence from domain and code, so
// domain D with code 3 gives "The operation couldn't be completed. (D error 3.)".
std::string localizedDescription(const platform::ErrorRecord& error) {
    if (auto text =
            stringValue(error.userInfo, "NSLocalizedDescription", "NSLocalizedDescriptionKey")) {
        return *text;
    }
    return "The operation couldn't be completed. (" + error.domain + " error " +
           std::to_string(error.code) + ".)";
}

// The platform's description of an error object.
std::string errorDescription(const platform::ErrorRecord& error) {
    return "Error Domain=" + error.domain + " Code=" + std::to_string(error.code) + " \"" +
           localizedDescription(error) + "\"";
}

// Only string values are shown; any other value, or a path localizedPath cannot convert, gives an
// empty path on the header line.
std::string displayPath(const platform::Dictionary& info, const char* key) {
    const Value* value = info.find(key);
    if (value == nullptr || value->asString() == nullptr) {
        return std::string();
    }
    return services::VEK_StringUtils::localizedPath(*value->asString()).value_or(std::string());
}

// Reads a report the user opened: a final link is followed (the user chose the file), but
// only a regular file is read and nothing blocks on a FIFO.
std::optional<platform::Data> readReport(const std::filesystem::path& path, bool* absent) {
    *absent = false;
    // O_NONBLOCK keeps open from waiting on a FIFO; the descriptor is closed by fd on every
    // return.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    // A failed open reports absence only when nothing exists at the path; a file that exists but
    // cannot be opened counts as unreadable.
    if (!fd) {
        *absent = !std::filesystem::exists(path);
        return std::nullopt;
    }
    // Checked on the opened descriptor, so the item tested is the one read; anything but a regular
    // file, or one over kMaxReportBytes, is refused.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uintmax_t>(info.st_size) > ErrorReportText::kMaxReportBytes) {
        return std::nullopt;
    }
    platform::Data bytes;
    // st_size only sizes the reservation; the loop reads until end of file.
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
        // Rechecked while reading, since the file may grow past the limit after fstat.
        if (bytes.size() > ErrorReportText::kMaxReportBytes) {
            return std::nullopt;
        }
    }
    return bytes;
}

ErrorReportText unreadable(const Localizer& localize) {
    ErrorReportText report;
    report.state = ErrorReportText::State::Unreadable;
    report.text = localize(ErrorReportText::kUnreadableReportKey);
    return report;
}

}  // namespace

// Only builds the path; nothing is opened or created.
std::filesystem::path ErrorReportText::latestErrorsPath() {
    return SetupUserFolder().pathOf(SetupUserFolder::kLogsFolder) / kReportFileName;
}

bool ErrorReportText::latestErrorsExist() {
    platform::UniqueFd folder = SetupUserFolder().openFolder(SetupUserFolder::kLogsFolder, false);
    // A Logs folder that cannot be opened reads as no report.
    if (!folder) {
        return false;
    }
    // The descriptor is only tested and closes at once.
    return static_cast<bool>(
        platform::NoFollowPath::openRegularFile(folder.get(), kReportFileName, O_RDONLY));
}

ErrorReportText ErrorReportText::fromFile(const std::filesystem::path& path,
                                          const Localizer& localize, platform::Date now) {
    bool absent = false;
    auto bytes = readReport(path, &absent);
    if (!bytes) {
        // A missing file gives the Empty state; any other failure to read gives Unreadable.
        return absent ? ErrorReportText() : unreadable(localize);
    }
    return fromData(*bytes, localize, now);
}

ErrorReportText ErrorReportText::fromData(const platform::Data& bytes, const Localizer& localize,
                                          platform::Date now) {
    // An empty file shows as an empty window, not as damage.
    if (bytes.empty()) {
        return ErrorReportText();
    }
    auto root = platform::KeyedUnarchiver::unarchive(bytes);
    // A failed decode and a root that is not an array both count as unreadable.
    if (!root || root->asArray() == nullptr) {
        return unreadable(localize);
    }
    return fromErrors(*root->asArray(), localize, now);
}

ErrorReportText ErrorReportText::fromErrors(const platform::Array& errors,
                                            const Localizer& localize, platform::Date now) {
    ErrorReportText report;
    report.state = State::Listed;
    // Only the first 300 entries are examined; with 350 entries, hiddenErrors is 50 whatever the
    // first 300 hold.
    const std::size_t kept = std::min(errors.size(), kMaxShownErrors);
    report.hiddenErrors = errors.size() - kept;
    for (std::size_t i = 0; i < kept && !report.stopped; ++i) {
        auto error = platform::ErrorRecord::fromArchived(errors[i]);
        if (!error) {
            // Such entries count neither as shown nor as hidden.
            continue;  // not an error object: nothing to show for it
        }
        ++report.shownErrors;
        // A runner record carrying a source or destination path is a copy header, shown with the
        // display time rather than any time of its own.
        const bool headerRecord = error->domain == kActionInfosDomain &&
                                  (error->userInfo.find(kSourcePathKey) != nullptr ||
                                   error->userInfo.find(kDestinationPathKey) != nullptr);
        if (headerRecord) {
            report.text += LocalizedFormat::format(
                "%@ Error while copying %@ to %@",
                {now.description(), displayPath(error->userInfo, kSourcePathKey),
                 displayPath(error->userInfo, kDestinationPathKey)});
        } else if (error->domain == kErrorDomain && error->code == kCodeCancelled) {
            report.text += localize(kCancelKey);
        } else if (error->domain == kErrorDomain &&
                   (error->code == kCodeDestinationLost || error->code == kCodeDestinationFull)) {
            // The stopping text gets no newline, because the break skips the one appended below;
            // entries after it among the first 300 are neither shown nor added to hiddenErrors.
            report.text += localize(error->code == kCodeDestinationLost ? kDestinationLostKey
                                                                        : kDestinationFullKey);
            report.stopped = true;
            break;
        } else {
            report.text += stringFromError(*error, localize);
        }
        report.text += "\n";
    }
    // The hidden-count line follows even a stopped listing, after one more newline.
    if (report.hiddenErrors > 0) {
        report.text += "\n";
        report.text += LocalizedFormat::format(localize(kHiddenErrorsFormatKey),
                                               {std::to_string(report.hiddenErrors)});
    }
    return report;
}

std::string ErrorReportText::stringFromError(const platform::ErrorRecord& error,
                                             const Localizer& localize) {
    std::string line;
    // The time prefix comes from the user info, so an error without user info never has one.
    if (const Value* time = error.userInfo.find(kTimeKey)) {
        line += describe(*time) + ": ";
    }
    // Without user info there is no reason, path or extra info to format, so the platform-style
    // description is the whole line.
    if (error.userInfo.empty()) {
        return line + errorDescription(error);
    }
    // The reason, else the underlying error; an error that has neither still says what it
    // is, rather than showing a blank.
    std::string reason =
        stringValue(error.userInfo, "NSLocalizedFailureReason", "NSLocalizedFailureReasonErrorKey")
            .value_or(stringValue(error.userInfo, "NSUnderlyingError", "NSUnderlyingErrorKey")
                          .value_or(localizedDescription(error)));
    // The format's second argument is empty when the error names no file.
    std::string path =
        stringValue(error.userInfo, "NSFilePath", "NSFilePathErrorKey").value_or(std::string());
    line += LocalizedFormat::format(localize(kErrorFormatKey), {reason, path});
    if (const Value* more = error.userInfo.find(kMoreInfosKey); more && !more->isNull()) {
        line += " (" + describe(*more) + ")";
    }
    return line;
}

}  // namespace setup
