#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "services/ItemInfos.h"

namespace engine {

// Whether a regular file or symbolic link at the destination is up to date with its source,
// must be copied again, or only needs its attributes brought over. Cheap tests (name,
// presence, kind, size, dates, lock) come before costly ones (contents, access lists,
// extended attributes).
class CopyDecision {
  public:
    static constexpr int kUpToDate = 0;
    static constexpr int kCopy = 1;
    static constexpr int kUpdateAttributes = 2;

    // Files larger than this are never read for the content comparison.
    static constexpr std::uint64_t kLargestComparedFile = 29'999'999;

    struct Options {
        bool compareDataInFiles = false;
        // The coarser of the two volumes' date granularities, in nanoseconds: dates equal at
        // it are equal, or a volume keeping whole seconds would see every file as changed.
        std::uint64_t dateGranularity = 1;
    };

    // The questions beyond the status, answered by default from the attribute names the
    // infos carry (reading the file system only for the Finder information of an item that
    // has some, and for contents), and by stand-ins in tests. Each is asked only when its rule
    // is reached.
    struct Probe {
        std::function<bool(const services::ItemInfos&)> isAliasFile;
        std::function<bool(const services::ItemInfos&)> hasAcl;
        // Names or values of the extended attributes, access lists included.
        std::function<bool(const services::ItemInfos&, const services::ItemInfos&)>
            extendedAttributesDiffer;
        std::function<bool(const services::ItemInfos&, const services::ItemInfos&)> contentsDiffer;
        // The target texts of two symbolic links.
        std::function<bool(const services::ItemInfos&, const services::ItemInfos&)>
            linkTargetsDiffer;

        static Probe fileSystem();
    };

    struct Result {
        int decision = kUpToDate;
        // The content comparison found a difference; the caller notes it in the run log.
        bool contentComparisonFailed = false;

        bool operator==(const Result&) const = default;
    };

    static Result decide(const services::ItemInfos& source, const services::ItemInfos& destination,
                         const Options& options, const Probe& probe);

    // A regular file whose Finder flags carry the alias bit. Links are not followed.
    static bool isAliasFile(const std::string& path);
    // The same for an item whose infos are at hand: only a regular file that has Finder
    // information is read.
    static bool isAliasFile(const services::ItemInfos& item);
    // Compares two files chunk by chunk; a file that can't be read counts as different.
    static bool contentsDiffer(const services::ItemInfos& a, const services::ItemInfos& b);
    static bool linkTargetsDiffer(const services::ItemInfos& a, const services::ItemInfos& b);
};

}  // namespace engine
