#include "cli/ErrorsCommand.h"

#include <fcntl.h>

#include <system_error>

#include "cli/EnglishTexts.h"
#include "cli/JsonWriter.h"
#include "cli/TextWriter.h"
#include "platform/ErrorRecord.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/NoFollowPath.h"
#include "platform/UniqueFd.h"
#include "setup/core/ErrorReportText.h"
#include "setup/core/SetupUserFolder.h"

namespace cli {

namespace {

namespace fs = std::filesystem;
using platform::Value;
using setup::ErrorReportText;

constexpr int kTrouble = 2;

CommandOutcome failure(const fs::path& file, const std::string& why) {
    return {kTrouble, {}, "ostrel: " + TextWriter::printable(file.string()) + ": " + why};
}

// The report the user named. A final link is followed, as when a report is opened from the
// file manager; only a regular file is read, so a FIFO never stalls the command.
std::optional<platform::Data> readNamedReport(const fs::path& file, CommandOutcome* trouble) {
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (!fs::exists(status)) {
        *trouble = failure(file, "no such file");
        return std::nullopt;
    }
    if (!fs::is_regular_file(status)) {
        *trouble = failure(file, "not a file");
        return std::nullopt;
    }
    const fs::path resolved = fs::canonical(file, error);
    auto bytes = error ? std::nullopt
                       : platform::NoFollowPath::readRegularFile(AT_FDCWD, resolved.string(),
                                                                 ErrorReportText::kMaxReportBytes);
    if (!bytes) {
        *trouble = failure(file, "cannot be read");
    }
    return bytes;
}

// The user's latest report, reached below the home folder without following any link, as
// the wizard reaches it.
std::optional<platform::Data> readLatestReport(const std::optional<std::string>& home,
                                               fs::path* path, CommandOutcome* trouble) {
    const setup::SetupUserFolder folder(home);
    *path = folder.pathOf(setup::SetupUserFolder::kLogsFolder) / ErrorReportText::kReportFileName;
    platform::UniqueFd logs = folder.openFolder(setup::SetupUserFolder::kLogsFolder, false);
    std::optional<platform::Data> bytes;
    if (logs) {
        bytes = platform::NoFollowPath::readRegularFile(
            logs.get(), ErrorReportText::kReportFileName, ErrorReportText::kMaxReportBytes);
    }
    if (bytes) {
        return bytes;
    }
    std::error_code error;
    if (logs && fs::exists(fs::symlink_status(*path, error))) {
        *trouble = failure(*path, "cannot be read (not a regular file, too large or unreadable)");
    } else {
        *trouble = {kTrouble,
                    {},
                    "ostrel: " + EnglishTexts::text(ErrorReportText::kNoReportTitleKey) + ": " +
                        EnglishTexts::text(ErrorReportText::kNoReportMessageKey)};
    }
    return std::nullopt;
}

const Value* findEither(const platform::Dictionary& info, const char* key, const char* alias) {
    const Value* value = info.find(key);
    return value != nullptr ? value : info.find(alias);
}

Value stringOrNull(const Value* value) {
    return value != nullptr && value->asString() != nullptr ? *value : Value();
}

// One error as a record. "line" is the viewer's line for it; "message" is the reason alone
// for an ordinary error (no time, path or more-info text), else the viewer's line without
// the time of display.
Value record(const platform::ErrorRecord& error, platform::Date now) {
    const setup::Localizer english = EnglishTexts::localizer();
    std::string line =
        ErrorReportText::fromErrors(platform::Array{Value(error.archived())}, english, now).text;
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    std::string message = line;
    // A run's header line starts with the time of display, which says nothing of the error.
    const std::string displayTime = now.description() + " ";
    if (message.rfind(displayTime, 0) == 0) {
        message.erase(0, displayTime.size());
    }
    if (line == ErrorReportText::stringFromError(error, english)) {
        platform::ErrorRecord bare = error;
        bare.userInfo.remove("OSL4TimeKey");
        bare.userInfo.remove("OSL4MoreInfosKey");
        const setup::Localizer reasonOnly = [&english](std::string_view key) {
            return key == ErrorReportText::kErrorFormatKey ? std::string("%1$@") : english(key);
        };
        message = ErrorReportText::stringFromError(bare, reasonOnly);
    }
    const platform::Dictionary& info = error.userInfo;
    const Value* time = info.find("OSL4TimeKey");
    const Value* more = info.find("OSL4MoreInfosKey");
    return platform::Dictionary{
        {"domain", error.domain},
        {"code", error.code},
        {"time", time != nullptr ? *time : Value()},
        {"path", stringOrNull(findEither(info, "NSFilePath", "NSFilePathErrorKey"))},
        {"source", stringOrNull(info.find("srcPath"))},
        {"destination", stringOrNull(info.find("dstPath"))},
        {"message", message},
        {"moreInfo", more != nullptr ? *more : Value()},
        {"line", line},
        {"userInfo", info},
    };
}

std::string json(const fs::path& file, const platform::Data& bytes, const ErrorReportText& report,
                 platform::Date now) {
    platform::Array errors;
    // The viewer read these bytes as a keyed archive of an array already (an empty file is
    // an empty report).
    if (auto root = platform::KeyedUnarchiver::unarchive(bytes); root && root->asArray()) {
        for (const Value& item : *root->asArray()) {
            if (auto error = platform::ErrorRecord::fromArchived(item)) {
                errors.push_back(record(*error, now));
            }
        }
    }
    const platform::Dictionary viewer{
        {"shown", static_cast<std::int64_t>(report.shownErrors)},
        {"hidden", static_cast<std::int64_t>(report.hiddenErrors)},
        {"stopped", report.stopped},
    };
    return JsonWriter::write(platform::Dictionary{
        {"file", file.string()}, {"viewer", viewer}, {"errors", std::move(errors)}});
}

}  // namespace

CommandOutcome ErrorsCommand::run(const Options& options) {
    CommandOutcome trouble;
    fs::path path;
    std::optional<platform::Data> bytes;
    if (options.file) {
        path = *options.file;
        bytes = readNamedReport(path, &trouble);
    } else {
        bytes = readLatestReport(options.home, &path, &trouble);
    }
    if (!bytes) {
        return trouble;
    }
    const ErrorReportText report =
        ErrorReportText::fromData(*bytes, EnglishTexts::localizer(), options.now);
    if (report.state == ErrorReportText::State::Unreadable) {
        return failure(path, report.text);
    }
    if (options.json) {
        return {0, json(path, *bytes, report, options.now), {}};
    }
    // Line by line, so that only what is inside a line (a file name's stray bytes) is
    // escaped. A stopping line ends the viewer's text without a newline; a terminal wants one.
    std::string out;
    std::size_t start = 0;
    while (start < report.text.size()) {
        std::size_t end = report.text.find('\n', start);
        if (end == std::string::npos) {
            end = report.text.size();
        }
        out += TextWriter::printable(report.text.substr(start, end - start)) + "\n";
        start = end + 1;
    }
    return {0, out, {}};
}

}  // namespace cli
