/*
 * Finds applications on a volume by walking folders through OpenFolder handles, each opened from
 * its parent, and by reading bundle Info.plist files through those same handles. The private Walk
 * class does a bounded, sorted, depth-first traversal. It hands each entry, with its parent handle
 * and status, to a visitor lambda whose Descend, Skip or Stop answer steers it. Path-based queries
 * first open the parent folder with parentOf, then reuse the entry tests the walks use. Each
 * public walking call builds a fresh Walk, so the entry budget is per call;
 * nonAppleApplicationPathToExclude starts further walks for each folder it tests.
 */
#include "setup/core/ApplicationScanner.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>

#include "platform/FileStatus.h"
#include "platform/NoFollowPath.h"
#include "platform/OpenFolder.h"
#include "platform/PropertyList.h"

namespace setup {

namespace {

using platform::FileKind;
using platform::FileStatus;
using platform::OpenFolder;

std::string lowercase(std::string text) {
    for (char& c : text) {
        // The cast through unsigned char keeps bytes above 127 from reaching std::tolower as
        // negative values.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string lastComponent(const std::string& path) {
    std::string trimmed = path;
    // Trailing slashes are dropped but a lone "/" is kept: "/a/b/" gives "b", "/" gives "/", and a
    // name without a slash comes back whole.
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// The text after the last "." of a name, as the platform gives a path's extension; a name
// that only begins with a "." has none.
std::string extensionOf(const std::string& name) {
    // Examples: "Foo.app" gives "app", "a.b.c" gives "c", ".localized" gives "" because its dot is
    // at position 0.
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return std::string();
    }
    return name.substr(dot + 1);
}

std::string joined(const std::string& folder, const std::string& name) {
    // Adds a slash only when the folder lacks one: "/" and "Applications" give "/Applications",
    // "/Volumes/X" gives "/Volumes/X/Applications".
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A folder the walks treat as ordinary: "Docs", "A.ab", ".localized" and "Foo.localized" qualify,
// "Foo.app" and "Foo.bundle" do not; a non-folder never does.
bool isTrueFolderEntry(const FileStatus& status, const std::string& name) {
    if (status.kind != FileKind::Directory) {
        return false;
    }
    const std::string extension = extensionOf(name);
    return extension.size() < 3 || extension == "localized";
}

// Reaches Contents through the package handle and reads Info.plist only as a regular file of at
// most kMaxInfoPlistBytes; a missing or oversized file, a parse failure or a non-dictionary root
// all give nothing.
std::optional<platform::Dictionary> infoPlistOf(const OpenFolder& package) {
    auto contents = package.openChild("Contents");
    if (!contents) {
        return std::nullopt;
    }
    auto bytes = platform::NoFollowPath::readRegularFile(contents->fd(), "Info.plist",
                                                         ApplicationScanner::kMaxInfoPlistBytes);
    if (!bytes) {
        return std::nullopt;
    }
    auto value = platform::PropertyList::parse(*bytes);
    if (!value || value->asDictionary() == nullptr) {
        return std::nullopt;
    }
    return *value->asDictionary();
}

// An absent key or a non-string value gives nothing.
std::optional<std::string> stringEntry(const platform::Dictionary& info, const char* key) {
    const platform::Value* value = info.find(key);
    if (value == nullptr || value->asString() == nullptr) {
        return std::nullopt;
    }
    return *value->asString();
}

bool isApplicationEntry(const OpenFolder& parent, const std::string& name,
                        const FileStatus& status) {
    const std::string extension = lowercase(extensionOf(name));
    if (extensionOf(name) == "exe") {
        return false;
    }
    // An "app" extension wins before the kind is looked at, so any item so named counts without
    // reading Info.plist; other folders need Contents/Info.plist with package type APPL.
    if (extension == "app") {
        return true;
    }
    if (status.kind != FileKind::Directory) {
        return false;
    }
    auto package = parent.openChild(name);
    if (!package) {
        return false;
    }
    auto info = infoPlistOf(*package);
    // An empty optional never equals "APPL", so a missing type is no application.
    return info && stringEntry(*info, "CFBundlePackageType") == std::string("APPL");
}

// Opens the package again from its parent, so it serves paths that were not walked; nothing when
// the package, Info.plist or identifier string is missing.
std::optional<std::string> bundleIdentifierOf(const OpenFolder& parent, const std::string& name) {
    auto package = parent.openChild(name);
    if (!package) {
        return std::nullopt;
    }
    auto info = infoPlistOf(*package);
    if (!info) {
        return std::nullopt;
    }
    return stringEntry(*info, "CFBundleIdentifier");
}

// A visitor's answer for one entry: Descend enters it if it is a folder within the depth limit,
// Skip goes to the next sibling, Stop ends the whole walk.
enum class Visit { Descend, Skip, Stop };

// One bounded walk: depth-first, names sorted in each folder, links never followed and other
// file systems never entered (OpenFolder refuses both).
class Walk {
  public:
    // visit(parent, path, name, status) → Visit
    template <typename Visitor>
    void run(const std::string& root, Visitor&& visit) {
        auto folder = OpenFolder::open(root);
        if (folder) {
            below(*folder, root, 1, visit);
        }
    }

  private:
    template <typename Visitor>
    bool below(const OpenFolder& folder, const std::string& path, int depth, Visitor& visit) {
        auto names = folder.list();
        // An unlistable folder is passed over: returning true lets its parent go on.
        if (!names) {
            return true;
        }
        // Sorting makes the visit order, and so every result list, independent of how the file
        // system lists names.
        std::sort(names->begin(), names->end());
        for (const std::string& name : *names) {
            // The count is shared by the whole walk and taken before the status read, so
            // unreadable entries use the budget too; the entry after the kMaxEntries-th ends the
            // walk.
            if (_entries++ >= ApplicationScanner::kMaxEntries) {
                return false;
            }
            auto status = folder.statusOf(name);
            if (!status) {
                continue;
            }
            const std::string itemPath = joined(path, name);
            Visit next = visit(folder, itemPath, name, *status);
            if (next == Visit::Stop) {
                return false;
            }
            // Children of the root are depth 1, so a folder at depth kMaxDepth (32) is visited but
            // not entered.
            if (next == Visit::Descend && status->kind == FileKind::Directory &&
                depth < ApplicationScanner::kMaxDepth) {
                auto child = folder.openChild(name);
                // False means the budget ran out or a visitor said Stop; it is passed straight up
                // so no outer folder continues.
                if (child && !below(*child, itemPath, depth + 1, visit)) {
                    return false;
                }
            }
        }
        return true;
    }

    std::size_t _entries = 0;
};

// The folder holding a path and its last component, opened without following links.
std::optional<OpenFolder> parentOf(const std::string& path, std::string* name) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    std::size_t slash = trimmed.rfind('/');
    // Examples: "/a/b/" opens "/a" with name "b", "/Foo" opens "/" with name "Foo"; "/" and "Foo"
    // give nothing.
    if (slash == std::string::npos || trimmed == "/") {
        return std::nullopt;
    }
    *name = trimmed.substr(slash + 1);
    return OpenFolder::open(slash == 0 ? "/" : trimmed.substr(0, slash));
}

}  // namespace

bool ApplicationScanner::isTrueFolder(const std::string& path) {
    auto status = platform::FileStat::ofItem(path);
    // Nothing at the path counts as a true folder; otherwise the walks' own test is applied to the
    // last component.
    if (!status) {
        return true;
    }
    return isTrueFolderEntry(*status, lastComponent(path));
}

bool ApplicationScanner::isApplication(const std::string& path) {
    std::string name;
    auto parent = parentOf(path, &name);
    if (!parent) {
        return false;
    }
    auto status = parent->statusOf(name);
    // The status comes through the parent handle, so a link named "Foo.app" is refused before its
    // extension is looked at.
    return status && status->kind != FileKind::SymbolicLink &&
           isApplicationEntry(*parent, name, *status);
}

std::optional<std::string> ApplicationScanner::bundleIdentifier(
    const std::string& applicationPath) {
    std::string name;
    auto parent = parentOf(applicationPath, &name);
    if (!parent) {
        return std::nullopt;
    }
    return bundleIdentifierOf(*parent, name);
}

bool ApplicationScanner::isAppleBundleIdentifier(const std::string& identifier) {
    static const std::string kPrefix = "com.apple.";
    // Only the first ten characters are lowercased and compared: "COM.Apple.Finder" matches,
    // "com.apple" (nine characters) is too short.
    return identifier.size() >= kPrefix.size() &&
           lowercase(identifier.substr(0, kPrefix.size())) == kPrefix;
}

std::vector<std::string> ApplicationScanner::applicationsInDirectory(const std::string& folder) {
    std::vector<std::string> found;
    Walk().run(folder, [&](const OpenFolder& parent, const std::string& path,
                           const std::string& name, const FileStatus& status) {
        if (status.kind != FileKind::SymbolicLink && isApplicationEntry(parent, name, status)) {
            found.push_back(path);
        }
        // An application package has a three-letter extension, so it fails the true-folder test
        // and is not entered; a package without an extension is entered like any folder.
        return isTrueFolderEntry(status, name) ? Visit::Descend : Visit::Skip;
    });
    return found;
}

std::vector<std::string> ApplicationScanner::allApplications(
    const std::vector<std::string>& folders, bool appleAppsOnly) {
    std::vector<std::string> result;
    for (const std::string& folder : folders) {
        for (const std::string& application : applicationsInDirectory(folder)) {
            // Each path is opened again from its parent to read the identifier; applications
            // without one are dropped even when appleAppsOnly is false.
            auto identifier = bundleIdentifier(application);
            if (!identifier || (appleAppsOnly && !isAppleBundleIdentifier(*identifier))) {
                continue;
            }
            result.push_back(application);
        }
    }
    return result;
}

bool ApplicationScanner::isFolderContainsAppleApplications(const std::string& folder) {
    bool found = false;
    Walk().run(folder, [&](const OpenFolder& parent, const std::string&, const std::string& name,
                           const FileStatus& status) {
        // Only folders named with exactly "app" are checked, and the identifier need only contain
        // "com.apple."; everything else, other packages included, is descended into.
        if (status.kind == FileKind::Directory && extensionOf(name) == "app") {
            auto identifier = bundleIdentifierOf(parent, name);
            // Letter case aside, as allApplications tells Apple's applications.
            if (identifier && lowercase(*identifier).find("com.apple.") != std::string::npos) {
                found = true;
                return Visit::Stop;
            }
        }
        return Visit::Descend;
    });
    return found;
}

std::vector<std::string> ApplicationScanner::namesWithExtensionBelow(const std::string& folder,
                                                                     const std::string& extension) {
    std::vector<std::string> names;
    Walk().run(folder, [&](const OpenFolder&, const std::string&, const std::string& name,
                           const FileStatus&) {
        // Matched with exact case on any kind of item; only the name is kept, so equal names from
        // different folders repeat.
        if (extensionOf(name) == extension) {
            names.push_back(name);
            return Visit::Skip;
        }
        return Visit::Descend;
    });
    return names;
}

std::vector<std::string> ApplicationScanner::nonAppleApplicationPathToExclude(
    const std::string& volumePath) {
    const std::string applications = joined(volumePath, "Applications");
    // others holds every application with an identifier, then loses each Apple one; applications
    // with no identifier are in neither list.
    std::vector<std::string> others = allApplications({applications}, false);
    for (const std::string& apple : allApplications({applications}, true)) {
        auto at = std::find(others.begin(), others.end(), apple);
        if (at != others.end()) {
            others.erase(at);
        }
    }

    std::vector<std::string> result;
    Walk().run(applications, [&](const OpenFolder&, const std::string& path,
                                 const std::string& name, const FileStatus& status) {
        // Any path containing "/Utilities" fails here and, being a folder, falls through to Skip,
        // so it is neither listed nor entered; folders with an Apple application below are entered
        // so their contents are judged the same way.
        if (isTrueFolderEntry(status, name) && path.find("/Utilities") == std::string::npos) {
            if (!isFolderContainsAppleApplications(path)) {
                result.push_back(path);
                return Visit::Skip;
            }
            return Visit::Descend;
        }
        // Loose items, links included, are listed except the ".localized" marker; packages and
        // other non-true folders are skipped since the application list covers them.
        if (status.kind != FileKind::Directory) {
            if (name != ".localized") {
                result.push_back(path);
            }
        }
        return Visit::Skip;
    });
    result.insert(result.end(), others.begin(), others.end());
    // All paths share the volume prefix, so sorting them also sorts their relative forms and
    // brings duplicates together for the check below.
    std::sort(result.begin(), result.end());

    // Every path was built from the volume path, so the volume-relative form is what follows it.
    std::string prefix = volumePath;
    while (prefix.size() > 1 && prefix.back() == '/') {
        prefix.pop_back();
    }
    std::vector<std::string> relative;
    for (const std::string& path : result) {
        std::string form = path;
        // Example: volume "/Volumes/Data/" trims to "/Volumes/Data", turning
        // "/Volumes/Data/Applications/Foo.app" into "/Applications/Foo.app"; on "/" paths already
        // have that form.
        if (prefix != "/" && path.compare(0, prefix.size(), prefix) == 0) {
            form = path.substr(prefix.size());
        }
        // A path equal to the volume itself becomes empty and is dropped.
        if (form.empty() || (!relative.empty() && relative.back() == form)) {
            continue;
        }
        relative.push_back(form);
    }
    return relative;
}

}  // namespace setup
