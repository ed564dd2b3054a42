#include "engine/CopyDecision.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ItemMetadata.h"
#include "platform/ExtendedAttributes.h"
#include "platform/FileOperations.h"
#include "platform/FileStatus.h"
#include "platform/UniqueFd.h"
#include "services/ZRUtils.h"

namespace engine {

namespace {

using services::ItemType;

constexpr std::uint32_t kLowFlagBits = 0xF;  // no-dump, immutable, append-only, opaque
constexpr std::uint32_t kLockBit = 0x2;
constexpr std::uint16_t kAliasFinderFlag = 0x8000;

bool isExcludedName(std::string_view path) {
    std::string_view name = path.substr(path.find_last_of('/') + 1);
    return name == ".Spotlight-V100" || name == "fseventsd-uuid";
}

// Fills the buffer as far as the file goes; -1 on a read error.
ssize_t readFully(int fd, char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

CopyDecision::Probe CopyDecision::Probe::fileSystem() {
    auto hasAcl = [](const services::ItemInfos& item) {
        return item.attributes && item.attributes->hasExtendedAcl();
    };
    auto attributesDiffer = [](const services::ItemInfos& a, const services::ItemInfos& b) {
        return a.attributes->comparableAttributeNames() !=
                   b.attributes->comparableAttributeNames() ||
               ItemMetadata::valuesDiffer(a, b);
    };
    return {[](const services::ItemInfos& item) { return CopyDecision::isAliasFile(item); }, hasAcl,
            attributesDiffer, &CopyDecision::contentsDiffer, &CopyDecision::linkTargetsDiffer};
}

CopyDecision::Result CopyDecision::decide(const services::ItemInfos& source,
                                          const services::ItemInfos& destination,
                                          const Options& options, const Probe& probe) {
    if (isExcludedName(source.path)) {
        return {kUpToDate};
    }
    // Alias files are copied again at every run.
    bool sourceIsFolder = source.attributes && source.attributes->type == ItemType::Directory;
    if (!sourceIsFolder && probe.isAliasFile(source)) {
        return {kCopy};
    }
    if (!source.hasAttributes() || !destination.hasAttributes()) {
        return {kCopy};
    }
    const services::ItemAttributes& src = *source.attributes;
    const services::ItemAttributes& dst = *destination.attributes;
    if (src.type != dst.type) {
        return {kCopy};
    }
    // A link is made again when its target text, owner or date changed; making every link
    // again at every run would give millions of items new inodes for nothing.
    if (src.type == ItemType::SymbolicLink) {
        const bool same = src.ownerAccountID == dst.ownerAccountID &&
                          src.groupOwnerAccountID == dst.groupOwnerAccountID &&
                          src.modificationDate.sameAt(dst.modificationDate,
                                                             options.dateGranularity) &&
                          !probe.linkTargetsDiffer(source, destination);
        return {same ? kUpToDate : kCopy};
    }
    // A name that shares its data with more names than the source's does (a hard link the
    // source no longer has) must be broken off: any change to it would reach the others.
    if (dst.referenceCount > src.referenceCount) {
        return {kCopy};
    }

    if (src.size != dst.size) {
        return {kCopy};
    }
    if (options.compareDataInFiles && src.size <= kLargestComparedFile &&
        probe.contentsDiffer(source, destination)) {
        return {kCopy, true};
    }
    // Equality at the coarser volume's granularity: a copy carries the source's date as far as
    // the destination can keep it. The creation date takes no part: it can't be set here, so
    // it would differ after every copy.
    if (!src.modificationDate.sameAt(dst.modificationDate, options.dateGranularity)) {
        return {kCopy};
    }
    if ((src.fileFlags & kLockBit) != (dst.fileFlags & kLockBit)) {
        return {kCopy};
    }

    if (src.ownerAccountID != dst.ownerAccountID || src.posixPermissions != dst.posixPermissions ||
        src.groupOwnerAccountID != dst.groupOwnerAccountID) {
        return {kUpdateAttributes};
    }
    if (probe.hasAcl(source) != probe.hasAcl(destination)) {
        return {kUpdateAttributes};
    }
    if ((src.fileFlags & kLowFlagBits) != (dst.fileFlags & kLowFlagBits)) {
        return {kUpdateAttributes};
    }
    // Last, as the only rule that may open the files: names, then the values of attributes
    // and access lists, since a clone that keeps old values has lost data.
    if (probe.extendedAttributesDiffer(source, destination)) {
        return {kUpdateAttributes};
    }
    return {kUpToDate};
}

bool CopyDecision::isAliasFile(const std::string& path) {
    auto status = platform::FileStat::ofItem(path);
    if (!status || status->kind != platform::FileKind::Regular) {
        return false;
    }
    std::array<unsigned char, 32> finderInfo{};
    ssize_t length = platform::ExtendedAttributes::get(path, services::ZRUtils::kFinderInfoName,
                                                       finderInfo.data(), finderInfo.size());
    if (length < 10) {
        return false;
    }
    std::uint16_t flags = static_cast<std::uint16_t>((finderInfo[8] << 8) | finderInfo[9]);
    return (flags & kAliasFinderFlag) != 0;
}

bool CopyDecision::isAliasFile(const services::ItemInfos& item) {
    if (!item.attributes) {
        return item.folder < 0 && isAliasFile(item.path);
    }
    if (item.attributes->type != ItemType::Regular ||
        !item.attributes->hasExtendedAttributeNamed(services::ZRUtils::kFinderInfoName)) {
        return false;
    }
    if (item.folder < 0) {
        return isAliasFile(item.path);
    }
    platform::UniqueFd fd =
        platform::FileOperations::openItem(item.folder, item.name, platform::FileKind::Regular);
    std::array<unsigned char, 32> finderInfo{};
    ssize_t length =
        fd ? platform::ExtendedAttributes::getOpen(fd.get(), services::ZRUtils::kFinderInfoName,
                                                   finderInfo.data(), finderInfo.size())
           : -1;
    return length >= 10 && (((finderInfo[8] << 8) | finderInfo[9]) & kAliasFinderFlag) != 0;
}

bool CopyDecision::contentsDiffer(const services::ItemInfos& a, const services::ItemInfos& b) {
    auto open = [](const services::ItemInfos& item) {
        if (item.folder < 0) {
            return platform::UniqueFd(
                ::open(item.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        }
        return platform::FileOperations::openItem(item.folder, item.name,
                                                  platform::FileKind::Regular);
    };
    platform::UniqueFd first = open(a);
    platform::UniqueFd second = open(b);
    if (!first || !second) {
        return true;
    }
    constexpr std::size_t kChunk = 1 << 20;
    std::vector<char> left(kChunk), right(kChunk);
    for (;;) {
        ssize_t l = readFully(first.get(), left.data(), kChunk);
        ssize_t r = readFully(second.get(), right.data(), kChunk);
        if (l < 0 || r < 0 || l != r || std::memcmp(left.data(), right.data(), l) != 0) {
            return true;
        }
        if (l == 0) {
            return false;
        }
    }
}

bool CopyDecision::linkTargetsDiffer(const services::ItemInfos& a, const services::ItemInfos& b) {
    auto target = [](const services::ItemInfos& item) -> std::optional<std::string> {
        std::string text(item.attributes ? item.attributes->size + 1 : 4096, '\0');
        ssize_t length = item.folder < 0 ? ::readlink(item.path.c_str(), text.data(), text.size())
                                         : ::readlinkat(item.folder, item.name.c_str(), text.data(),
                                                        text.size());
        if (length < 0 || static_cast<std::size_t>(length) >= text.size()) {
            return std::nullopt;
        }
        text.resize(static_cast<std::size_t>(length));
        return text;
    };
    auto first = target(a);
    auto second = target(b);
    return !first || !second || *first != *second;
}

}  // namespace engine
