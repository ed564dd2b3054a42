#pragma once

#include <sys/types.h>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/ItemInfos.h"

namespace services {

// Stateless file-system and system utilities; every operation is class-level and may run on
// any thread. Extended attributes, the attribute set and the source side of flag copying
// are read from the item itself, never from the target of a symbolic link.
class ZRUtils {
  public:
    ZRUtils() = delete;

    // Size of every scratch buffer for a name list or one attribute value.
    static constexpr std::size_t kAttributeBufferSize = 100000;
    // Mac metadata kept in the user namespace of extended attributes.
    static constexpr const char* kFinderInfoName = ItemAttributes::kFinderInfoName;
    static constexpr const char* kResourceForkName = ItemAttributes::kResourceForkName;

    // Encoded version of the running system: major, two-digit minor and two-digit bug-fix
    // joined as decimals (10.7.5 gives 100705); 0 when the version cannot be read.
    static int OSXVersion();

    // --- Extended attributes ---

    // The item's attribute names in listing order (access-control lists left out). Nothing
    // when the item is absent, has no attributes, cannot be listed, or fills the buffer.
    static std::optional<std::vector<std::string>> extendedAttributesListName(
        const std::string& path);
    // Whether the two items' name sets differ; values and the Finder information are ignored.
    static bool areExtendedAttributesDifferent(const std::string& pathA, const std::string& pathB);
    // Removes every attribute but the resource fork.
    static void clearExtendedAtributesAtPath(const std::string& path);
    // Makes the destination's attributes those of the source (values up to the buffer size).
    static void testAndSetExtendedAttributesOfItemAtPath(const std::string& source,
                                                         const std::string& destination);

    // --- File flags ---

    // Gives the destination the source's flags without the lock. 0 on success or when
    // nothing was done, -1 when setting failed (errno holds the reason).
    static int copyBSDFlags(const std::string& source, const std::string& destination);
    // Sets the item's flags to 0.
    static void clearBSDFlags(const std::string& path);

    // --- Access-control lists (the presence test follows a final link; changes never do) ---

    static bool fileHasACL(const std::string& path);
    static bool itemHasAcl(const std::string& path) { return fileHasACL(path); }
    static void clearACL(const std::string& path);
    // True when the destination now has the source's list or had its own emptied; false
    // when neither has one (not an error) or when setting failed.
    static bool copyACLFromItem(const std::string& source, const std::string& destination);

    // --- Attribute set ---

    // The adjusted attribute set; nothing for an absent or unreadable item (*error, when
    // given, receives the errno).
    static std::optional<ItemAttributes> attributesOfItemAtPath(const std::string& path,
                                                                int* error = nullptr);
    // The item infos of a path: path plus attributes, or the path alone.
    static ItemInfos itemInfosAtPath(const std::string& path);
    // The infos of the entry `name` of a folder open as `folder` (whose path is folderPath),
    // read relative to the folder; through the full path when `folder` is -1.
    static ItemInfos itemInfosInFolder(int folder, const std::string& folderPath,
                                       const std::string& name);
    // The same from an open folder, with the path left empty: for a reader on another thread,
    // whose results' paths are made where they are used.
    static ItemInfos itemInfosOfEntry(int folder, const std::string& name);
    static bool itemHasResourceFork(const std::string& path);

    // --- Localisations ---

    // Whether a localisation folder ("*.lproj") is to be copied: English and the user's
    // language are, other languages are not.
    static bool canCopyLprojAtPath(const std::string& path);
    // The same for the folder `name` among the names of its folder, already listed.
    static bool canCopyLprojNamed(const std::string& name,
                                  const std::vector<std::string>& siblings);
    // The user's first preferred language from LANGUAGE, LC_ALL, LC_MESSAGES, LANG, in
    // canonical form ("fr", "pt-BR"); empty when none is set or it is "C"/"POSIX".
    static std::string preferredLanguage();
    // Canonical language identifier of a language name or code: historical folder names
    // ("English", "French"...) become codes, "_" becomes "-", the language part is lower
    // case ("pt_PT" gives "pt-PT", "English" gives "en").
    static std::string canonicalLanguageIdentifier(const std::string& name);

    // --- Volume markers ---

    static void excludeFromSpotlightVolumeAtPath(const std::string& volumePath);
    // The marker file doNotPresentForTimeMachineFlag writes in the folder.
    static constexpr const char* kTimeMachineMarkerName = ".com.apple.timemachine.donotpresent";
    static void doNotPresentForTimeMachineFlag(const std::string& folder);
    static void doNotPresentForTimeMachineFlag(const std::string& folder, uid_t uid, gid_t gid);

    // --- Systems on volumes ---

    static std::optional<std::string> versionOfOSOnVolumeHuman(const std::string& volumePath);
    static bool checkBootableDestinationVolume(const std::string& volumePath);
    // The partition-scheme name ("GUID_partition_scheme", "FDisk_partition_scheme",
    // "Apple_partition_scheme") of the disk holding the file system mounted exactly at the
    // path; nothing when the path is no mount point or its device has no partition table.
    static std::optional<std::string> partitionSchemeOfVolume(const std::string& volumePath);
    // The platform name of a libblkid partition-table type ("gpt", "dos", "mac").
    static std::optional<std::string> partitionSchemeName(const std::string& blkidType);

    // --- Volumes folder ---

    // Directories directly inside the volumes folder that lie on the start-up volume's file
    // system instead of being mount points (except names containing "drobo" in any case).
    // The start-up volume can be named for tests; production calls use the defaults.
    static std::optional<std::vector<std::string>> reportBadItemsInVolumesFolder(
        const std::string& volumesFolder = "/Volumes", const std::string& startupVolume = "/");

    // --- Machine ---

    // PRETTY_HOSTNAME of /etc/machine-info, else the host name; nothing when neither is set.
    static std::optional<std::string> computerName();

    // ---- Volume lists (ZRUtils+Volumes.cpp) ----------------------------------------------
    // A volume is "/" or a mount point directly inside a volumes folder ("/Volumes",
    // "/media/<user>", "/run/media/<user>", "/media") whose name is not hidden.

    // Mounted volumes offered as sources and destinations, in mounting order ("/" first).
    // Paths holding "/Users/" and "/Network", "/home", "/net" are never offered; server
    // volumes only when withRemote is true.
    static std::vector<std::string> mountedDiskWithRemoteVolumes(bool withRemote);
    // As above; without withTimeMachine a volume holding "Backups.backupdb" at its root is
    // left out, except "/".
    static std::vector<std::string> mountedDiskWithRemoteVolumesAndTimeMachine(
        bool withRemote, bool withTimeMachine);
    // Mount points of the mounted server volumes.
    static std::vector<std::string> mountedRemoteVolumes();
    // Whether a volume is really mounted at the path: "/" always is; any other path must have
    // a volume's shape (no empty, "." or ".." component; trailing slashes aside) and be
    // exactly where a file system is mounted, so that a folder left behind by a volume that
    // went away counts as absent. Nothing or an empty path is absent.
    static bool testPresenceOfVolume(const std::optional<std::string>& path);
    // ---- end of volume lists ---------------------------------------------------------------
};

}  // namespace services
