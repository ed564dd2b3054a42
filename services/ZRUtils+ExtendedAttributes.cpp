/*
 * Lists, compares, clears and copies extended attributes through paths, and splits the kernel's
 * NUL-separated name lists. AttributeListing::interpret and split turn a raw listing into names
 * without POSIX access-list names. extendedAttributesListName, areExtendedAttributesDifferent and
 * clearExtendedAtributesAtPath build on that listing. testAndSetExtendedAttributesOfItemAtPath
 * makes a destination's attributes follow its source's: it clears the destination, then copies
 * each source value in turn. Failures are logged to the console, not returned.
 */
#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>

#include "platform/Console.h"
#include "platform/ExtendedAttributes.h"
#include "platform/FileStatus.h"
#include "services/AttributeListing.h"
#include "services/ZRUtils.h"

namespace services {

namespace {

using platform::Console;
using platform::ExtendedAttributes;

constexpr std::size_t kBufferSize = ZRUtils::kAttributeBufferSize;

// One scratch buffer per call, never per attribute; left uninitialised because only the
// bytes a call reports are read.
std::unique_ptr<char[]> scratchBuffer() {
    return std::unique_ptr<char[]>(new char[kBufferSize]);
}

bool isAccessList(std::string_view name) {
    // These two names hold POSIX ACLs; split drops them, so they are never compared, cleared or
    // copied as plain attributes.
    return name == "system.posix_acl_access" || name == "system.posix_acl_default";
}

bool itemExists(const std::string& path) {
    return platform::FileStat::ofItem(path).has_value();
}

void printWithErrorText(std::string_view text, int errorNumber) {
    Console::logSystemError(text, errorNumber);
}

void printPathAndError(const std::string& path, int errorNumber) {
    Console::log("---> " + path + " (" + std::to_string(errorNumber) + ")");
}

// Copies the named attributes' values, each through the one scratch buffer; false when one of
// them could not be read or written (each failure is said on the console).
bool copyValues(const std::string& source, const std::string& destination,
                const std::vector<std::string>& names) {
    bool complete = true;
    auto value = scratchBuffer();
    for (const auto& name : names) {
        int error = 0;
        // A failed read skips only this name, so one unreadable attribute does not stop the others
        // from being copied.
        ssize_t length = ExtendedAttributes::get(source, name, value.get(), kBufferSize, &error);
        if (length < 0) {
            printWithErrorText("  --> Error for getxattr", error);
            complete = false;
            continue;
        }
        if (ExtendedAttributes::set(destination, name, value.get(),
                                    static_cast<std::size_t>(length), &error) != 0 &&
            error != EEXIST) {
            printWithErrorText("  --> Error for setxattr", error);
            printPathAndError(destination, error);
            complete = false;
        }
    }
    return complete;
}

// Removes the named attributes but the resource fork; true when every removal went through.
bool removeAttributes(const std::string& path, const std::vector<std::string>& names) {
    bool cleared = true;
    for (const auto& name : names) {
        // The resource fork is kept whatever the list holds.
        if (name == ZRUtils::kResourceForkName) {
            continue;
        }
        int error = 0;
        if (ExtendedAttributes::remove(path, name, &error) != 0) {
            printWithErrorText("clearExtendedAtributesAtPath", error);
            cleared = false;
        }
    }
    return cleared;
}

}  // namespace

std::vector<std::string> AttributeListing::splitAll(const char* buffer, std::size_t length) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // Running to length inclusive takes a last name that has no closing NUL, and empty spans are
    // skipped: "a\0\0b\0" with length 5 gives a and b.
    for (std::size_t i = 0; i <= length; ++i) {
        if (i == length || buffer[i] == '\0') {
            if (i > start) {
                names.emplace_back(buffer + start, i - start);
            }
            start = i + 1;
        }
    }
    return names;
}

std::vector<std::string> AttributeListing::split(const char* buffer, std::size_t length) {
    std::vector<std::string> names = splitAll(buffer, length);
    names.erase(std::remove_if(names.begin(), names.end(), isAccessList), names.end());
    return names;
}

std::optional<std::vector<std::string>> AttributeListing::interpret(std::string_view operation,
                                                                    const std::string& path,
                                                                    const char* buffer,
                                                                    ssize_t length,
                                                                    std::size_t bufferSize) {
    // A listing that fills the whole buffer may have been cut short, so it is refused with a
    // warning rather than used.
    if (length > 0 && static_cast<std::size_t>(length) >= bufferSize) {
        Console::log(std::string(operation) + ": " + path + ": WARNING: Buffer saturation !!!!!!!");
        return std::nullopt;
    }
    // An error, no attributes, or only access-list names all give nothing, so callers cannot tell
    // these cases apart.
    if (length <= 0) {
        return std::nullopt;
    }
    auto names = split(buffer, static_cast<std::size_t>(length));
    if (names.empty()) {
        return std::nullopt;
    }
    return names;
}

std::optional<std::vector<std::string>> ZRUtils::extendedAttributesListName(
    const std::string& path) {
    auto buffer = scratchBuffer();
    ssize_t length = ExtendedAttributes::list(path, buffer.get(), kBufferSize);
    return AttributeListing::interpret("+[ZRUtils extendedAttributesListName:]", path, buffer.get(),
                                       length, kBufferSize);
}

bool ZRUtils::areExtendedAttributesDifferent(const std::string& pathA, const std::string& pathB) {
    auto a = extendedAttributesListName(pathA);
    auto b = extendedAttributesListName(pathB);
    // Two items with no usable listing match; when only one has none, the other's names are
    // compared against an empty list.
    if (!a && !b) {
        return false;
    }
    auto comparable = [](std::optional<std::vector<std::string>> names) {
        std::vector<std::string> kept;
        if (names) {
            for (auto& name : *names) {
                // Empty names and the Finder info are left out, and sorting makes listing order
                // irrelevant; only names are compared, never values.
                if (!name.empty() && name != kFinderInfoName) {
                    kept.push_back(std::move(name));
                }
            }
        }
        std::sort(kept.begin(), kept.end(), std::greater<>());
        return kept;
    };
    return comparable(std::move(a)) != comparable(std::move(b));
}

void ZRUtils::clearExtendedAtributesAtPath(const std::string& path) {
    // Nothing is removed when the listing fails, saturates or holds no plain names; failed
    // removals are only logged.
    if (auto names = extendedAttributesListName(path)) {
        removeAttributes(path, *names);
    }
}

void ZRUtils::testAndSetExtendedAttributesOfItemAtPath(const std::string& source,
                                                       const std::string& destination) {
    static constexpr std::string_view kOperation =
        "+[ZRUtils testAndSetExtendedAttributesOfItemAtPath:toPath:]";
    // If either item is missing, the call ends with nothing logged or changed.
    if (!itemExists(source) || !itemExists(destination)) {
        return;
    }
    auto buffer = scratchBuffer();

    ssize_t destinationLength = ExtendedAttributes::list(destination, buffer.get(), kBufferSize);
    // A saturated destination listing stops the call before the destination is touched.
    if (destinationLength > 0 && static_cast<std::size_t>(destinationLength) >= kBufferSize) {
        Console::log(std::string(kOperation) + ": " + source +
                     ": WARNING2: Buffer saturation !!!!!!!");
        return;
    }
    // The destination is cleared only when it holds a plain attribute; the clearing keeps its
    // resource fork and never removes access lists.
    if (destinationLength > 0 &&
        !AttributeListing::split(buffer.get(), static_cast<std::size_t>(destinationLength))
             .empty()) {
        clearExtendedAtributesAtPath(destination);
    }

    int listError = 0;
    // The buffer is reused, because the destination's listing in it is no longer needed.
    ssize_t sourceLength = ExtendedAttributes::list(source, buffer.get(), kBufferSize, &listError);
    if (sourceLength > 0 && static_cast<std::size_t>(sourceLength) >= kBufferSize) {
        Console::log(std::string(kOperation) + ": " + source +
                     ": WARNING: Buffer saturation !!!!!!!");
        return;
    }
    if (sourceLength < 0) {
        // A refused access to the source ends the call silently; any other listing error is logged
        // with the path.
        if (listError != EACCES) {
            printWithErrorText("testAndSetExtendedAttributesOfItemAtPath, listxattr 461",
                               listError);
            printPathAndError(source, listError);
        }
        return;
    }
    auto sourceNames =
        AttributeListing::split(buffer.get(), static_cast<std::size_t>(sourceLength));

    if (sourceNames.empty()) {
        // A source without attributes leaves none behind, the resource fork included.
        auto remaining = extendedAttributesListName(destination);
        for (const auto& name : remaining.value_or(std::vector<std::string>{})) {
            int error = 0;
            if (ExtendedAttributes::remove(destination, name, &error) != 0) {
                Console::log("Errno is " + std::to_string(error));
                printWithErrorText("  --> Error for removexattr", error);
            }
        }
        return;
    }

    // The copy's result is not returned; copyValues has already logged each failed name.
    copyValues(source, destination, sourceNames);
}

}  // namespace services
