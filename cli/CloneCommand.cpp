/*
 * Implements `ostrel clone`. parse turns the arguments after "clone" into Options, buildAction
 * turns Options into an OstrelAction the way the wizard would (type, paths, users, languages,
 * filters, title), and run checks for root, optionally saves the action through ActionStore, then
 * hands it to HeadlessRun. Problems are reported through `why` and become kRefused in run.
 * Language arguments expand to lproj folder names through lprojNames and the kOlderLprojNames
 * table.
 */
#include "cli/CloneCommand.h"

#include <unistd.h>

#include <array>

#include "cli/TextWriter.h"
#include "platform/KeyedUnarchiver.h"
#include "runner/RunnerCommandLine.h"
#include "setup/core/ActionStore.h"
#include "setup/core/DefaultFiltersFile.h"
#include "setup/core/MiniSystemFilters.h"

namespace cli {

namespace {

// The older English names that systems still carry beside the language codes.
constexpr std::array<std::pair<const char*, const char*>, 10> kOlderLprojNames{{
    {"en", "English"},
    {"fr", "French"},
    {"de", "German"},
    {"it", "Italian"},
    {"es", "Spanish"},
    {"ja", "Japanese"},
    {"nl", "Dutch"},
    {"pt", "Portuguese"},
    {"sv", "Swedish"},
    {"da", "Danish"},
}};

// Empty parts are skipped: "fr,,de," gives {"fr", "de"}, and "" or "," gives an empty list, which
// parse refuses.
std::vector<std::string> splitCommas(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            comma = text.size();
        }
        if (comma > start) {
            parts.emplace_back(text.substr(start, comma - start));
        }
        start = comma + 1;
    }
    return parts;
}

}  // namespace

// "fr" gives {"fr.lproj", "French.lproj"}; "pt_BR" gives only {"pt_BR.lproj"}, since the table
// matches whole codes; "de.lproj" is returned unchanged.
std::vector<std::string> CloneCommand::lprojNames(const std::string& language) {
    const std::string suffix = ".lproj";
    if (language.size() > suffix.size() &&
        language.compare(language.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return {language};
    }
    std::vector<std::string> names{language + suffix};
    for (const auto& [code, name] : kOlderLprojNames) {
        if (language == code) {
            names.push_back(std::string(name) + suffix);
        }
    }
    return names;
}

// Options and operands may be mixed in any order; a lone "-" and everything after "--" count as
// operands.
std::optional<CloneCommand::Options> CloneCommand::parse(
    const std::vector<std::string_view>& arguments, std::string* why) {
    Options options;
    std::vector<std::string_view> operands;
    bool optionsEnd = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (optionsEnd || argument.empty() || argument[0] != '-' || argument == "-") {
            operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnd = true;
            continue;
        }
        // Options with a value take it as the next argument or after "=".
        std::string_view name = argument;
        std::optional<std::string_view> value;
        // "--title=x" splits into name "--title" and value "x"; a flag written with "=", such as
        // "--quiet=1", then matches no branch and is reported as unknown.
        if (auto equal = argument.find('='); equal != std::string_view::npos) {
            name = argument.substr(0, equal);
            value = argument.substr(equal + 1);
        }
        // Prefers the "=" value, otherwise consumes the next argument by advancing i, whatever it
        // looks like: "--title --quiet" makes "--quiet" the title.
        auto takeValue = [&]() -> std::optional<std::string> {
            if (value) {
                return std::string(*value);
            }
            if (i + 1 < arguments.size()) {
                return std::string(arguments[++i]);
            }
            *why = std::string(name) + " needs a value";
            return std::nullopt;
        };
        const bool flag = !value;
        if (name == "--mini-system" && flag) {
            options.miniSystem = true;
        } else if (name == "--no-users" && flag) {
            options.noUsers = true;
        } else if (name == "--repair-permissions" && flag) {
            options.repairPermissions = true;
        } else if (name == "--log-all" && flag) {
            options.logAll = true;
        } else if (name == "--save" && flag) {
            options.save = true;
        } else if (name == "--quiet" && flag) {
            options.quiet = true;
        } else if (name == "--title") {
            auto title = takeValue();
            if (!title) {
                return std::nullopt;
            }
            options.title = *title;
        } else if (name == "--languages") {
            auto list = takeValue();
            if (!list) {
                return std::nullopt;
            }
            // A repeated --languages replaces the earlier list.
            options.languages = splitCommas(*list);
            if (options.languages->empty()) {
                *why = "--languages needs at least one language";
                return std::nullopt;
            }
        } else if (name == "--filters") {
            auto file = takeValue();
            if (!file) {
                return std::nullopt;
            }
            options.filtersFile = *file;
        } else {
            *why = "unknown option '" + std::string(argument) + "'";
            return std::nullopt;
        }
    }
    // Exactly two operands: source first, destination second.
    if (operands.size() != 2) {
        *why = "clone takes a source and a destination";
        return std::nullopt;
    }
    options.source = std::string(operands[0]);
    options.destination = std::string(operands[1]);
    return options;
}

std::optional<model::OstrelAction> CloneCommand::buildAction(const Options& options,
                                                             std::string* why) {
    model::OstrelAction action;
    // A mini system also turns off source permission repair and copying users, whatever the flags
    // say.
    action.setType(options.miniSystem ? model::OstrelAction::kTypeMiniSystem
                                      : model::OstrelAction::kTypeClone);
    action.setSourceVolumePath(options.source);
    action.setDestinationVolumePath(options.destination);
    action.setRepairSourcePermissions(options.repairPermissions && !options.miniSystem);
    // A mini system never copies the users' folders.
    action.setCopyUsers(!options.noUsers && !options.miniSystem);
    // Language choices are set, and copying all languages turned off, only when --languages was
    // given; each name from lprojNames becomes a separate enabled choice.
    if (options.languages) {
        std::vector<model::LanguageChoice> choices;
        for (const std::string& language : *options.languages) {
            for (std::string& name : lprojNames(language)) {
                choices.push_back(model::LanguageChoice{std::move(name), true});
            }
        }
        action.setCopyAllLanguages(false);
        action.setLanguages(std::move(choices));
    }
    // Filters accumulate in order: those the new action already has, then the fixed mini-system
    // list, then the filters file's.
    std::vector<model::OSLFilter> filters =
        action.filters().value_or(std::vector<model::OSLFilter>{});
    if (options.miniSystem) {
        for (model::OSLFilter& filter : setup::MiniSystemFilters::fixedList()) {
            filters.push_back(std::move(filter));
        }
    }
    if (options.filtersFile) {
        // A file that cannot be unarchived refuses the whole action, naming the file in the
        // reason.
        auto root = platform::KeyedUnarchiver::unarchiveFile(*options.filtersFile);
        if (!root) {
            *why = TextWriter::printable(*options.filtersFile) +
                   ": damaged or not a filters file (.osl4filters)";
            return std::nullopt;
        }
        // A filters file made for another source still applies: it was named on purpose.
        for (model::OSLFilter& filter :
             setup::DefaultFiltersFile::filtersFromRoot(*root, std::nullopt)) {
            filters.push_back(std::move(filter));
        }
    }
    action.setFilters(std::move(filters));
    // The default title, such as "<source name> to <destination name>", comes from
    // runTitleArguments; an explicit --title wins even when empty.
    const auto [sourceName, destinationName] = setup::ActionStore::runTitleArguments(action);
    action.setTitle(options.title ? *options.title : sourceName + " to " + destinationName);
    return action;
}

// buildAction runs before the root check, so option and filters-file problems are reported even
// without root.
int CloneCommand::run(const Options& options, bool progress, std::ostream& out, std::ostream& err) {
    std::string why;
    std::optional<model::OstrelAction> action = buildAction(options, &why);
    if (!action) {
        err << "ostrel: " << why << '\n';
        return HeadlessRun::kRefused;
    }
    if (::geteuid() != 0) {
        err << "ostrel: " << HeadlessRun::kNeedsRoot << '\n';
        return HeadlessRun::kRefused;
    }
    // keepInvokingUser is called before the invoking user's home is read into the action.
    HeadlessRun::keepInvokingUser();
    action->setUserHomePath(runner::RunnerCommandLine::invokingUserHome());
    if (options.save) {
        setup::ActionStore store;
        // The copy is saved, and afterwards its UUID is put on the action that runs, so the run
        // carries the saved file's UUID.
        model::OstrelAction saved = *action;
        auto result = store.saveByUser(saved, saved.title().value_or(""));
        if (!result.saved()) {
            err << "ostrel: the action could not be saved\n";
            return HeadlessRun::kRefused;
        }
        if (!options.quiet) {
            out << "ostrel: saved as " << TextWriter::printable(result.file->string()) << '\n';
        }
        action->setUUID(saved.UUID());
    }
    // Only quiet, progress and logAll reach HeadlessRun; everything else is already in the action.
    HeadlessRun::Options run;
    run.quiet = options.quiet;
    run.progress = progress;
    run.logAll = options.logAll;
    return HeadlessRun::runAction(std::move(*action), run, out, err);
}

}  // namespace cli
