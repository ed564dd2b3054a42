#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace setup {

// Finds applications and their makers on a source volume, for the filters, mini-system and
// languages pages.
//
// Source volumes are the user's (or anyone's) disks: every walk here opens each folder from
// its parent without following a link and without entering another file system, reads an
// application's Info.plist only when it is a regular file of bounded size, and stops after a
// bounded number of entries and depth, so a hostile or huge volume can slow a scan but never
// lead it elsewhere or make it endless.
//
// An application is a folder whose extension is "app" (any case) or that holds
// Contents/Info.plist with CFBundlePackageType "APPL"; never an item whose extension is
// "exe". Its bundle identifier is that Info.plist's CFBundleIdentifier.
class ApplicationScanner {
  public:
    // Limits of one walk (one call of a walking operation).
    static constexpr std::size_t kMaxEntries = 200000;
    static constexpr int kMaxDepth = 32;
    // Info.plist files larger than this are not read.
    static constexpr std::size_t kMaxInfoPlistBytes = 1024 * 1024;

    ApplicationScanner() = delete;

    // True when nothing is at the path; false for an existing item that is not a folder (a
    // link included); for a folder: true without an extension, with one shorter than 3
    // characters, or with "localized"; false otherwise (an application package is none).
    static bool isTrueFolder(const std::string& path);
    // An "app" extension (any case) or a package of type "APPL"; false whenever the extension
    // is "exe". A link is no application.
    static bool isApplication(const std::string& path);
    // CFBundleIdentifier of the package's Contents/Info.plist; nothing when there is none.
    static std::optional<std::string> bundleIdentifier(const std::string& applicationPath);
    // Whether a bundle identifier begins with "com.apple.", letter case aside.
    static bool isAppleBundleIdentifier(const std::string& identifier);

    // Every application below the folder, walking into true folders only, in walk order
    // (names sorted within each folder). Empty when the folder is missing.
    static std::vector<std::string> applicationsInDirectory(const std::string& folder);
    // The applications of the folders, in order; with appleAppsOnly, only those whose bundle
    // identifier is Apple's; applications without an identifier are dropped either way.
    static std::vector<std::string> allApplications(const std::vector<std::string>& folders,
                                                    bool appleAppsOnly);
    // Whether a package with the extension "app" whose bundle identifier contains
    // "com.apple." (letter case aside) lies anywhere below the folder.
    static bool isFolderContainsAppleApplications(const std::string& folder);

    // The names of the entries below the folder whose extension is `extension` (exactly),
    // in walk order; such entries are not entered. Used for the "lproj" folders of an
    // application.
    static std::vector<std::string> namesWithExtensionBelow(const std::string& folder,
                                                            const std::string& extension);

    // The items of the volume's "Applications" folder that are not Apple's: other makers'
    // applications, and folders (not "Utilities" ones) and loose files holding no Apple
    // application, sorted, made relative to the volume ("/Applications/Foo.app"), without
    // duplicates or empty entries.
    static std::vector<std::string> nonAppleApplicationPathToExclude(const std::string& volumePath);
};

}  // namespace setup
