#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/HeadlessRun.h"
#include "model/OstrelAction.h"

namespace cli {

// `ostrel clone [OPTIONS] SOURCE DESTINATION`: a clone, or with --mini-system a mini-system
// copy, built in memory as the wizard builds it and carried out headless (HeadlessRun).
class CloneCommand {
  public:
    struct Options {
        std::string source;
        std::string destination;
        bool miniSystem = false;
        std::optional<std::string> title;
        bool noUsers = false;
        std::optional<std::vector<std::string>> languages;  // language codes or lproj names
        std::optional<std::string> filtersFile;
        bool repairPermissions = false;
        bool logAll = false;
        bool save = false;
        bool quiet = false;
    };

    // The options of the arguments after "clone"; nothing, with the reason in `why`, when they
    // are not a valid clone command line.
    static std::optional<Options> parse(const std::vector<std::string_view>& arguments,
                                        std::string* why);

    // The action the options describe, or nothing (with the reason) when a filters file
    // can't be read.
    static std::optional<model::OstrelAction> buildAction(const Options& options, std::string* why);
    // The lproj folder names kept for a language given on the command line ("fr" keeps
    // "fr.lproj" and the older "French.lproj"; an lproj name is kept as it is).
    static std::vector<std::string> lprojNames(const std::string& language);

    // Builds, saves when asked, checks and runs; the exit status (see HeadlessRun).
    static int run(const Options& options, bool progress, std::ostream& out, std::ostream& err);
};

}  // namespace cli
