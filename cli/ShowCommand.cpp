/*
 * Carries out `ostrel show`. The file extension picks the kind of file before the disk is read.
 * The file is then unarchived and checked by decoding it into that kind's model: action, error
 * records, or filter list. If the decode fails, the result is status 1 with a one-line error.
 * Otherwise the JSON form or a labelled text description goes to output.
 */
#include "cli/ShowCommand.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "cli/JsonWriter.h"
#include "cli/TextWriter.h"
#include "model/ActionFile.h"
#include "model/OSLFilter.h"
#include "platform/ErrorRecord.h"
#include "platform/KeyedUnarchiver.h"

namespace cli {

namespace {

using platform::Value;

std::string typeLabel(std::int32_t type) {
    // The label is the type's label key itself; an empty key means the action has no tool chosen.
    std::string key = model::OstrelAction::typeLabelKey(type);
    return key.empty() ? "no tool chosen" : key;
}

std::string filterLabel(std::int32_t type) {
    std::string key = model::OSLFilter::typeLabelKey(type);
    return key.empty() ? "type " + std::to_string(type) : key;
}

std::string row(const std::string& label, const std::string& value) {
    std::string line = "  " + label;
    // The label is padded so values line up at column 24. A longer label still gets at least one
    // space.
    line.resize(std::max<std::size_t>(line.size() + 1, 24), ' ');
    return line + value + "\n";
}

std::string optional(const std::optional<std::string>& s) {
    return s ? TextWriter::printable(*s) : "(none)";
}

std::string filterLines(const std::vector<model::OSLFilter>& filters, const std::string& indent) {
    std::string out;
    for (const auto& f : filters) {
        std::string label = filterLabel(f.type());
        // Filter type labels are padded to 21 characters, so the paths start in one column.
        label.resize(std::max<std::size_t>(label.size() + 1, 21), ' ');
        out += indent + label + (f.path() ? TextWriter::printable(*f.path()) : "(no path)") +
               (f.isUserVisible() ? "  [user]" : "") + "\n";
    }
    return out;
}

std::string describeAction(const model::OstrelAction& a) {
    std::string out = "Ostrel action: " + typeLabel(a.type()) + "\n";
    out += row("Title", optional(a.title()));
    out += row("Type", std::to_string(a.type()));
    out += row("Source volume", optional(a.sourceVolumePath()));
    out += row("Destination volume", optional(a.destinationVolumePath()));
    out += row("Last execution", a.lastExecution() ? a.lastExecution()->description() : "(none)");
    out += row("Copy all languages", a.copyAllLanguages() ? "yes" : "no");
    out += row("Repair permissions", a.repairSourcePermissions() ? "yes" : "no");
    out += row("Copy users", a.copyUsers() ? "yes" : "no");
    out += row("Remote copy", a.isRemoteCopy() ? "yes" : "no");
    out += row("Remote volume", optional(a.destinationRemotePath()));
    std::string status = std::to_string(a.status());
    // Only the two known status values get a word; any other number is shown bare.
    if (a.status() == model::OstrelAction::kStatusTemporary) {
        status += " (temporary)";
    } else if (a.status() == model::OstrelAction::kStatusSaved) {
        status += " (saved)";
    }
    out += row("Status", status);
    out += row("UUID", optional(a.UUID()));
    out += row("Home folder", optional(a.userHomePath()));
    if (a.languagesToCopy()) {
        out += row("Languages", std::to_string(a.languagesToCopy()->size()));
        for (const auto& l : *a.languagesToCopy()) {
            out += "    " + TextWriter::printable(l.lprojFolderName) +
                   (l.copyLanguage ? "  keep" : "  drop") + "\n";
        }
    } else {
        out += row("Languages", "(none)");
    }
    if (a.filters()) {
        out += row("Filters", std::to_string(a.filters()->size()));
        out += filterLines(*a.filters(), "    ");
    } else {
        out += row("Filters", "(none)");
    }
    return out;
}

// An error report's root is an array of error objects.
std::optional<std::vector<platform::ErrorRecord>> errorRecords(const Value& root) {
    // If any element fails to decode as an error record, the whole file is rejected rather than
    // listing only part of it.
    const platform::Array* items = root.asArray();
    if (items == nullptr) {
        return std::nullopt;
    }
    std::vector<platform::ErrorRecord> records;
    for (const Value& item : *items) {
        auto record = platform::ErrorRecord::fromArchived(item);
        if (!record) {
            return std::nullopt;
        }
        records.push_back(std::move(*record));
    }
    return records;
}

std::string describeErrors(const std::vector<platform::ErrorRecord>& records) {
    std::string out = "Ostrel error report: " + std::to_string(records.size()) +
                      (records.size() == 1 ? " error\n" : " errors\n");
    std::size_t n = 0;
    for (const auto& r : records) {
        out += "  " + std::to_string(++n) + ". " + TextWriter::printable(r.domain) + " " +
               std::to_string(r.code) + "\n";
        out += TextWriter::write(Value(r.userInfo), 3);
    }
    return out;
}

struct FilterList {
    std::optional<std::string> sourceVolume;
    std::vector<model::OSLFilter> filters;
};

// Either form is accepted. A dictionary is missing its filter list if "FiltersKey" is absent, and
// that is rejected. A source volume that isn't a string is ignored rather than rejected.
std::optional<FilterList> filterList(const Value& root) {
    FilterList list;
    const Value* filters = &root;
    // The current form is a dictionary; an older one is the bare list.
    if (const platform::Dictionary* entries = root.asDictionary()) {
        filters = entries->find("FiltersKey");
        const Value* source = entries->find("SourceVolumeKey");
        if (source != nullptr && source->asString() != nullptr) {
            list.sourceVolume = *source->asString();
        }
    }
    if (filters == nullptr || filters->asArray() == nullptr) {
        return std::nullopt;
    }
    for (const Value& item : *filters->asArray()) {
        auto filter = model::OSLFilter::initWithCoder(item);
        if (!filter) {
            return std::nullopt;
        }
        list.filters.push_back(std::move(*filter));
    }
    return list;
}

ShowCommand::Outcome failure(const std::filesystem::path& file, const std::string& why) {
    // Every failure exits with status 1. The path is passed through printable so that odd bytes in
    // it can't disturb the terminal.
    return {1, {}, "ostrel: " + TextWriter::printable(file.string()) + ": " + why};
}

}  // namespace

ShowCommand::Outcome ShowCommand::run(const std::filesystem::path& file, bool json) {
    std::string extension = file.extension().string();
    // An unknown extension is refused before any filesystem access.
    if (extension != ".osl4actions" && extension != ".osl4errors" && extension != ".osl4filters") {
        return failure(file,
                       "unknown kind of file (expected .osl4actions, .osl4errors or .osl4filters)");
    }
    std::error_code error;
    // The error_code form reports problems instead of throwing. A path that can't be checked is
    // reported as missing.
    auto status = std::filesystem::status(file, error);
    if (error || !std::filesystem::exists(status)) {
        return failure(file, "no such file");
    }
    if (!std::filesystem::is_regular_file(status)) {
        return failure(file, "not a file");
    }
    // root is empty when unarchiving fails. Each branch below turns that into its own "damaged"
    // message.
    auto root = platform::KeyedUnarchiver::unarchiveFile(file);

    if (extension == ".osl4actions") {
        auto action = root ? model::OstrelAction::initWithCoder(*root) : std::nullopt;
        if (!action) {
            return failure(file, "damaged or not an action file");
        }
        return {
            0, json ? JsonWriter::write(action->encodeWithCoder()) : describeAction(*action), {}};
    }
    if (extension == ".osl4errors") {
        auto records = root ? errorRecords(*root) : std::nullopt;
        if (!records) {
            return failure(file, "damaged or not an error report");
        }
        // Error reports and filter files, once checked, are written as JSON straight from the
        // archive root.
        return {0, json ? JsonWriter::write(*root) : describeErrors(*records), {}};
    }
    auto list = root ? filterList(*root) : std::nullopt;
    if (!list) {
        return failure(file, "damaged or not a filters file");
    }
    if (json) {
        return {0, JsonWriter::write(*root), {}};
    }
    std::string out = "Ostrel default filters: " + std::to_string(list->filters.size()) + "\n";
    out += row("Source volume", optional(list->sourceVolume));
    out += filterLines(list->filters, "    ");
    return {0, out, {}};
}

}  // namespace cli
