#pragma once

// Builds keyed archives entry by entry, the way the platform's archiver lays them out, without
// going through the archiver under test: the tests then check that our reader understands
// archives written elsewhere.

#include <string>
#include <vector>

#include "platform/PropertyList.h"
#include "platform/Value.h"

namespace testsupport {

class HandArchive {
  public:
    HandArchive() { _objects.emplace_back("$null"); }

    // Appends one entry of "$objects" and answers its reference.
    platform::Uid add(platform::Value entry) {
        _objects.push_back(std::move(entry));
        return platform::Uid{_objects.size() - 1};
    }
    platform::Uid addClass(std::vector<std::string> chain) {
        platform::Array names(chain.begin(), chain.end());
        return add(
            platform::Dictionary{{"$classes", std::move(names)}, {"$classname", chain.front()}});
    }
    void set(platform::Uid uid, platform::Value entry) { _objects[uid.index] = std::move(entry); }

    platform::Value archive(platform::Uid root) const {
        return platform::Dictionary{{"$archiver", "NSKeyedArchiver"},
                                    {"$objects", _objects},
                                    {"$top", platform::Dictionary{{"root", root}}},
                                    {"$version", std::int64_t{100000}}};
    }
    platform::Data bytes(platform::Uid root, platform::PropertyList::Format format =
                                                 platform::PropertyList::Format::Binary) const {
        return *platform::PropertyList::serialize(archive(root), format);
    }

  private:
    platform::Array _objects;
};

}  // namespace testsupport
