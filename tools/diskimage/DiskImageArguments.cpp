/*
 * Turns the tool's argument list into a DiskImageArguments value or a one-line refusal reason, and
 * supplies the usage text printed beside that reason. parse reads the verb first, because the verb
 * decides which bare flags and which value-taking options are allowed. It then walks the remaining
 * words once: a word without a leading dash is the path, each option is recorded in a seen set,
 * and a valued option takes the next word as its value. After the walk, every valued option of the
 * verb must have been seen and a non-empty path given.
 */
#include "tools/diskimage/DiskImageArguments.h"

#include <charconv>
#include <limits>
#include <set>

namespace diskimage {

namespace {

// Whole decimal numbers only: no sign, no spaces, no trailing text.
template <typename T>
std::optional<T> decimal(const std::string& text) {
    T value{};
    // A leading sign is refused here, whatever T is, so that a number is always plain digits.
    // Empty text yields no value.
    if (text.empty() || text[0] == '+' || text[0] == '-') {
        return std::nullopt;
    }
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // An out-of-range error covers values past T's maximum, such as "4294967296" for uint32_t. An
    // end short of the text catches trailing characters, as in "12abc" or "12 ".
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Matching is exact and case-sensitive, so "Create" is an unknown command.
std::optional<DiskImageArguments::Verb> verbNamed(const std::string& name) {
    if (name == "create") {
        return DiskImageArguments::Verb::Create;
    }
    if (name == "attach") {
        return DiskImageArguments::Verb::Attach;
    }
    if (name == "detach") {
        return DiskImageArguments::Verb::Detach;
    }
    return std::nullopt;
}

}  // namespace

std::optional<DiskImageArguments> DiskImageArguments::parse(
    const std::vector<std::string>& arguments, std::string* why) {
    // Every refusal goes through this lambda and writes its reason to *why, so why must not be
    // null.
    auto refuse = [why](std::string reason) -> std::optional<DiskImageArguments> {
        *why = std::move(reason);
        return std::nullopt;
    };
    if (arguments.empty()) {
        return refuse("no command given");
    }
    auto verb = verbNamed(arguments[0]);
    if (!verb) {
        return refuse("unknown command \"" + arguments[0] + "\"");
    }
    DiskImageArguments parsed;
    parsed.verb = *verb;

    // The options each command takes, and those of them that carry a value.
    std::set<std::string> flags{"-quiet"};
    std::set<std::string> valued;
    // -noverify is accepted for attach but sets no field; it only has to be known so that it is
    // not refused. Detach has no valued option, so the final missing-option loop passes for it
    // with nothing to check.
    switch (*verb) {
        case Verb::Create:
            flags.insert("-ov");
            valued = {"-uid", "-gid", "-type", "-megabytes", "-volname", "-fs"};
            break;
        case Verb::Attach:
            flags.insert("-noverify");
            valued = {"-owners"};
            break;
        case Verb::Detach:
            flags.insert("-force");
            break;
    }

    // Flags and valued options share this set, so a repeated -ov is refused just like a repeated
    // -uid.
    std::set<std::string> seen;
    std::optional<std::string> path;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An empty word also lands here and becomes the path, if it is the first; the empty-path
        // check at the end then refuses it as "no path given".
        if (argument.empty() || argument[0] != '-') {
            if (path) {
                return refuse("more than one path given");
            }
            path = argument;
            continue;
        }
        // Options are checked against the verb's own sets, so -ov after attach is refused as
        // unknown for attach.
        if (!flags.count(argument) && !valued.count(argument)) {
            return refuse("unknown option " + argument + " for " + arguments[0]);
        }
        if (!seen.insert(argument).second) {
            return refuse("option " + argument + " given twice");
        }
        if (flags.count(argument)) {
            // Each comparison is true for at most one flag, so only the matching field is set.
            // -noverify matches none of them.
            parsed.quiet |= argument == "-quiet";
            parsed.overwrite |= argument == "-ov";
            parsed.force |= argument == "-force";
            continue;
        }
        // The value is the next word whatever it looks like, so "-volname -quiet" names the volume
        // "-quiet". The ++i below makes sure that word is not read again as an option or a path.
        if (i + 1 >= arguments.size()) {
            return refuse("option " + argument + " needs a value");
        }
        const std::string& value = arguments[++i];
        if (argument == "-uid" || argument == "-gid") {
            auto id = decimal<std::uint32_t>(value);
            // The largest uint32_t is refused along with non-numbers, so accepted ids run from 0
            // to 4294967294.
            if (!id || *id == std::numeric_limits<std::uint32_t>::max()) {
                return refuse(argument + " needs a user or group number, not \"" + value + "\"");
            }
            (argument == "-uid" ? parsed.owner : parsed.group) = *id;
        } else if (argument == "-megabytes") {
            auto megabytes = decimal<std::uint64_t>(value);
            // Only zero is refused here; the 8 MB to 64 TiB range is checked by
            // DiskImageBundle::create.
            if (!megabytes || *megabytes == 0) {
                return refuse("-megabytes needs a size in megabytes, not \"" + value + "\"");
            }
            parsed.megabytes = *megabytes;
        } else if (argument == "-volname") {
            parsed.volumeName = value;
        } else if (argument == "-type" && value != "SPARSEBUNDLE") {
            return refuse("unsupported image type \"" + value + "\" (only SPARSEBUNDLE)");
        } else if (argument == "-fs" && value != "HFS+") {
            return refuse("unsupported file system \"" + value + "\" (only HFS+)");
        } else if (argument == "-owners" && value != "on") {
            return refuse("-owners takes only \"on\": the image's owners are always honoured");
        }
    }

    // Only the verb's valued set is walked, so create needs all six of -uid, -gid, -type,
    // -megabytes, -volname and -fs, and attach needs -owners.
    for (const std::string& option : valued) {
        if (!seen.count(option)) {
            return refuse("option " + option + " is missing");
        }
    }
    if (!path || path->empty()) {
        return refuse("no path given");
    }
    parsed.path = *path;
    return parsed;
}

// The text is a string literal with static storage, so the returned pointer stays valid for the
// whole run.
const char* DiskImageArguments::usage() {
    return R"(usage:
  ostrel-hdiutil create [-quiet] [-ov] -uid U -gid G -type SPARSEBUNDLE -megabytes S
                        -volname NAME -fs HFS+ PATH
      Makes PATH.sparsebundle: a folder holding Info.plist (format version, size, file system,
      volume name) and the image, a sparse file of S megabytes holding an ext4 file system
      (what HFS+ stands for here) labelled NAME, its root owned by U and G. Group 80 (the
      administrators) becomes the group sudo, else wheel, else adm, else 0. -ov replaces an
      image already there. The image takes only the space its data uses, but its file system's
      own records need real space at once: creation is refused when the folder lacks it.
  ostrel-hdiutil attach [-quiet] [-noverify] -owners on IMAGE
      Attaches IMAGE (a .sparsebundle folder) to a loop device and mounts its file system at
      /Volumes/NAME, owners honoured, set-user-id and device files not. An image already
      mounted there is answered as it is.
  ostrel-hdiutil detach [-quiet] /Volumes/NAME [-force]
      Unmounts the image mounted there (with -force, lazily when it is busy), releases its loop
      device and removes the mount point folder that attach made.
  attach and detach need administrator rights; run by another user they ask polkit (pkexec).
exit status:
  0 success              5 mount point taken, or the image attached elsewhere
  1 bad arguments        6 not enough space for the image
  2 no such image        7 an image exists there (create without -ov)
    or volume            8 administrator rights refused
  3 damaged image        9 a system step failed (file system, mount, unmount, write)
  4 no free loop device
Every failure is told in one line on standard error.
)";
}

}  // namespace diskimage
