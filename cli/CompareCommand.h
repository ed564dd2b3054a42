#pragma once

#include <atomic>
#include <ostream>
#include <string>

namespace cli {

// `ostrel compare [--json] SOURCE DESTINATION`: compares two folder trees and prints every
// item that exists on one side only or differs, a parent before its children, with paths
// relative to the two roots.
class CompareCommand {
  public:
    struct Options {
        std::string source;
        std::string destination;
        bool json = false;
        // A progress line on the error stream, rewritten in place (for a terminal).
        bool progress = false;
    };

    static constexpr int kSame = 0;
    static constexpr int kDifferent = 1;
    static constexpr int kTrouble = 2;

    // The result goes to `out`, the unreadable folders and items (one line each) and the
    // progress line to `err`. `interrupted` is watched during the run: once it holds a signal
    // number, the walk stops, what was found is printed as incomplete, and the status is
    // 128 + that number. Otherwise 0 when nothing differs, 1 when something does, 2 when a
    // root can't be opened as a folder (nothing printed on `out`) or something could not be
    // read (the run went on).
    static int run(const Options& options, std::ostream& out, std::ostream& err,
                   const std::atomic<int>& interrupted);
};

}  // namespace cli
