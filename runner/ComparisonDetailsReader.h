#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runner/ComparisonDetails.h"
#include "services/ItemInfos.h"

namespace runner {

// Reads what the details pane shows for one row of the comparison: both items' attributes as
// stable texts, the attributes whose texts differ, the extended attribute names and the
// access-list presence.
//
// It runs as root over volumes users control, with a relative path the window sends. So
// nothing is ever resolved by path: each volume root is opened once, every folder on the way
// is opened from its parent without following a link or leaving the volume, and the item is
// read relative to its open folder. A relative path holding "." or "..", or one that leads
// through a link or a mount point, gives a missing item: never the attributes of what a link
// points to.
class ComparisonDetailsReader {
  public:
    ComparisonDetailsReader() = delete;

    // The details of `relativePath` ("/a/b", as the comparison tree's nodes give it) between
    // the two volume roots.
    static ComparisonDetails read(const std::string& sourceVolume,
                                  const std::string& destinationVolume,
                                  const std::string& relativePath);

    // The attribute lines of one item, in the fixed order of the label keys, each its text
    // form; the skipped keys (creation date of a link, size of a folder) and the attributes the
    // item has no value for are left out.
    static std::vector<std::pair<std::string, std::string>> attributeTexts(
        const services::ItemAttributes& attributes);

    // The text form of a file date: local time, "2024-05-01 13:45:12 +0200", with the
    // nanoseconds after the seconds when there are any.
    static std::string dateText(const services::FileTimestamp& date);

    // An item's extended attribute names (access lists are not attributes here), sorted in
    // descending order and joined with "\n"; "?" when it has none.
    static std::string extendedAttributeText(const services::ItemAttributes& attributes);

    // The item at `relativePath` below the volume root, read the safe way; nothing when it is
    // missing, can't be reached safely, or can't be read.
    static std::optional<services::ItemAttributes> itemAttributes(const std::string& volume,
                                                                  const std::string& relativePath);
};

}  // namespace runner
