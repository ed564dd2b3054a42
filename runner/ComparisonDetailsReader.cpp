/*
 * Builds the details of one comparison row. It opens each side's item under its volume folder by
 * folder and turns its attributes into keyed texts in a fixed order. The source's texts drive the
 * comparison and are looked up among the destination's, and a side without the item shows "?".
 * Extended attribute names and the presence of an extended access list are compared last, and only
 * when both sides' names could be listed.
 */
#include "runner/ComparisonDetailsReader.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

#include "platform/OpenFolder.h"
#include "services/ZRUtils.h"

namespace runner {

using services::ItemAttributes;
using services::ItemType;

namespace {

constexpr const char* kUnknownText = "?";

using Texts = std::vector<std::pair<std::string, std::string>>;

// The platform's names of the kinds; a pipe has none of its own there.
const char* typeText(ItemType type) {
    switch (type) {
        case ItemType::Regular:
            return "NSFileTypeRegular";
        case ItemType::Directory:
            return "NSFileTypeDirectory";
        case ItemType::SymbolicLink:
            return "NSFileTypeSymbolicLink";
        case ItemType::CharacterSpecial:
            return "NSFileTypeCharacterSpecial";
        case ItemType::BlockSpecial:
            return "NSFileTypeBlockSpecial";
        case ItemType::Socket:
            return "NSFileTypeSocket";
        case ItemType::Fifo:
        // A pipe and an unrecognised kind give the same text, so the details never show them as
        // differing from each other.
        case ItemType::Unknown:
            return "NSFileTypeUnknown";
    }
    return "NSFileTypeUnknown";
}

std::string formatted(const char* format, unsigned long long value) {
    // 32 bytes fit the longest result here: 20 decimal digits, or "0x" and 16 hex digits.
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Every attribute the item has a value for, in the fixed order; `skipping` says which keys
// the item's kind leaves out.
Texts textsOf(const ItemAttributes& a, bool skipping) {
    using D = ComparisonDetails;
    Texts texts;
    texts.emplace_back(D::kTypeKey, typeText(a.type));
    // With skipping, a folder has no size line and a symbolic link no creation-date line. read
    // passes false for the destination, so a source key finds its counterpart whenever the
    // destination has a value; for example, a source file against a destination folder still
    // compares sizes.
    if (!(skipping && a.type == ItemType::Directory)) {
        texts.emplace_back(D::kSizeKey, formatted("%llu", a.size));
    }
    texts.emplace_back(D::kModificationDateKey,
                       ComparisonDetailsReader::dateText(a.modificationDate));
    if (a.creationDate && !(skipping && a.type == ItemType::SymbolicLink)) {
        texts.emplace_back(D::kCreationDateKey, ComparisonDetailsReader::dateText(*a.creationDate));
    }
    if (auto name = a.ownerAccountName()) {
        texts.emplace_back(D::kOwnerNameKey, *name);
    }
    texts.emplace_back(D::kOwnerIdKey, formatted("%llu", a.ownerAccountID));
    if (auto name = a.groupOwnerAccountName()) {
        texts.emplace_back(D::kGroupNameKey, *name);
    }
    texts.emplace_back(D::kGroupIdKey, formatted("%llu", a.groupOwnerAccountID));
    // Keeps the permission, set-id and sticky bits as four octal digits: a mode of 0100644 gives
    // "0644".
    texts.emplace_back(D::kPermissionsKey, formatted("%04llo", a.posixPermissions & 07777u));
    texts.emplace_back(D::kReferenceCountKey, formatted("%llu", a.referenceCount));
    // This line and the flags line both come from fileFlags, so a change of that one bit shows up
    // as two lines.
    texts.emplace_back(D::kImmutableKey, (a.fileFlags & 0x2u) != 0 ? "1" : "0");
    texts.emplace_back(D::kFlagsKey, formatted("0x%llx", a.fileFlags));
    return texts;
}

const std::string* textFor(const Texts& texts, const std::string& key) {
    for (const auto& [k, text] : texts) {
        if (k == key) {
            return &text;
        }
    }
    return nullptr;
}

// Access lists stored among the extended attributes are left out of the name list; their
// difference is reported through aclDifferent instead.
bool isAccessListName(const std::string& name) {
    return name == ItemAttributes::kAccessAclName || name == ItemAttributes::kDefaultAclName;
}

// A plain component of a relative path: something a folder can hold under that name.
bool isPlainName(const std::string& name) {
    // Refusing "." and ".." keeps the walk inside the volume's folder; an empty name comes from a
    // doubled or trailing slash.
    return !name.empty() && name != "." && name != ".." && name.find('\0') == std::string::npos;
}

}  // namespace

std::string ComparisonDetailsReader::dateText(const services::FileTimestamp& date) {
    const time_t seconds = static_cast<time_t>(date.seconds);
    struct tm local {};
    if (::localtime_r(&seconds, &local) == nullptr) {
        return formatted("%lld", static_cast<unsigned long long>(date.seconds));
    }
    char day[64];
    char zone[16];
    std::strftime(day, sizeof day, "%Y-%m-%d %H:%M:%S", &local);
    std::strftime(zone, sizeof zone, "%z", &local);
    std::string text = day;
    // The fraction appears only when it is nonzero, with nine digits: 500000000 nanoseconds gives
    // ".500000000" before the zone offset.
    if (date.nanoseconds != 0) {
        char fraction[16];
        std::snprintf(fraction, sizeof fraction, ".%09u", date.nanoseconds);
        text += fraction;
    }
    return text + " " + zone;
}

std::vector<std::pair<std::string, std::string>> ComparisonDetailsReader::attributeTexts(
    const ItemAttributes& attributes) {
    return textsOf(attributes, true);
}

std::string ComparisonDetailsReader::extendedAttributeText(const ItemAttributes& attributes) {
    std::vector<std::string> names;
    for (const std::string& name : attributes.extendedAttributeNames) {
        if (!isAccessListName(name)) {
            names.push_back(name);
        }
    }
    // A side whose only names are access lists reads as "?", the same as a side without the item.
    // Names are sorted in descending order, so "a" and "b" give "b\na".
    if (names.empty()) {
        return kUnknownText;
    }
    std::sort(names.begin(), names.end(), std::greater<>());
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : "\n") + name;
    }
    return text;
}

std::optional<ItemAttributes> ComparisonDetailsReader::itemAttributes(
    const std::string& volume, const std::string& relativePath) {
    // The path must start with a slash and name something, so "" and "/" are refused.
    if (relativePath.size() < 2 || relativePath.front() != '/') {
        return std::nullopt;
    }
    std::vector<std::string> names;
    // Example: "/a/b" gives the names "a" and "b"; "/a/" ends with an empty name and is refused.
    for (std::size_t start = 1; start <= relativePath.size();) {
        std::size_t slash = relativePath.find('/', start);
        if (slash == std::string::npos) {
            slash = relativePath.size();
        }
        names.push_back(relativePath.substr(start, slash - start));
        if (!isPlainName(names.back())) {
            return std::nullopt;
        }
        start = slash + 1;
    }
    std::optional<platform::OpenFolder> folder = platform::OpenFolder::open(volume);
    // Each name but the last is opened from its parent's descriptor; a failed step empties folder,
    // which ends the loop.
    for (std::size_t i = 0; folder && i + 1 < names.size(); ++i) {
        folder = folder->openChild(names[i]);
    }
    if (!folder) {
        return std::nullopt;
    }
    services::ItemInfos infos =
        services::ZRUtils::itemInfosInFolder(folder->fd(), folder->path(), names.back());
    return infos.attributes;
}

ComparisonDetails ComparisonDetailsReader::read(const std::string& sourceVolume,
                                                const std::string& destinationVolume,
                                                const std::string& relativePath) {
    auto joined = [&relativePath](const std::string& volume) {
        // Avoids a doubled slash when the volume is the root: "/" with "/a" gives "/a", while
        // "/Vol" gives "/Vol/a".
        return volume == "/" ? relativePath : volume + relativePath;
    };
    ComparisonDetails details;
    details.relativePath = relativePath;
    details.sourcePath = joined(sourceVolume);
    details.destinationPath = joined(destinationVolume);
    const std::optional<ItemAttributes> source = itemAttributes(sourceVolume, relativePath);
    const std::optional<ItemAttributes> destination =
        itemAttributes(destinationVolume, relativePath);
    details.sourceExists = source.has_value();
    details.destinationExists = destination.has_value();
    if (!source && !destination) {
        // With neither item there are no lines, no extended attribute pair and no access-list
        // difference.
        return details;
    }

    if (source && destination) {
        const Texts destinationTexts = textsOf(*destination, false);
        // Keys that only the destination has are never listed, such as an owner name found only
        // there.
        for (const auto& [key, sourceText] : textsOf(*source, true)) {
            const std::string* destinationText = textFor(destinationTexts, key);
            const std::string& shown = destinationText ? *destinationText : kUnknownText;
            if (shown != sourceText) {
                details.lines.push_back({key, sourceText, shown});
            }
        }
    } else {
        for (const auto& [key, text] : textsOf(source ? *source : *destination, true)) {
            details.lines.push_back(source ? ComparisonDetailLine{key, text, kUnknownText}
                                           : ComparisonDetailLine{key, kUnknownText, text});
        }
    }

    // Names that could not be listed are unknown, not absent: neither list nor access list is
    // claimed to differ from them.
    const bool namesKnown = (!source || source->attributeListError == 0) &&
                            (!destination || destination->attributeListError == 0);
    // Returning here leaves extendedAttributes unset and aclDifferent false.
    if (!namesKnown) {
        return details;
    }
    const std::string sourceNames = source ? extendedAttributeText(*source) : kUnknownText;
    const std::string destinationNames =
        destination ? extendedAttributeText(*destination) : kUnknownText;
    // A one-sided item without extended attributes gives "?" on both sides, so no pair is stored.
    if (sourceNames != destinationNames) {
        details.extendedAttributes = std::make_pair(sourceNames, destinationNames);
    }
    const bool sourceAcl = source && source->hasExtendedAcl();
    const bool destinationAcl = destination && destination->hasExtendedAcl();
    details.aclDifferent = sourceAcl != destinationAcl;
    return details;
}

}  // namespace runner
