#include "engine/CopyDecision.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/ExtendedAttributes.h"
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
        return a.attributes->comparableAttributeNames() != b.attributes->comparableAttributeNames();
    };
    return {[](const services::ItemInfos& item) { return CopyDecision::isAliasFile(item); }, hasAcl,
            attributesDiffer, &CopyDecision::contentsDiffer};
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
    // A link is made again at every run; its target is not compared.
    if (src.type == ItemType::SymbolicLink) {
        return {kCopy};
    }

    if (src.size != dst.size) {
        return {kCopy};
    }
    if (options.compareDataInFiles && src.size <= kLargestComparedFile &&
        probe.contentsDiffer(source.path, destination.path)) {
        return {kCopy, true};
    }
    // Exact equality: a copy carries the source's dates to the nanosecond. The creation date
    // takes no part: it can't be set here, so it would differ after every copy.
    if (src.modificationDate != dst.modificationDate) {
        return {kCopy};
    }
    if ((src.fileFlags & kLockBit) != (dst.fileFlags & kLockBit)) {
        return {kCopy};
    }

    if (src.ownerAccountID != dst.ownerAccountID || src.posixPermissions != dst.posixPermissions ||
        src.groupOwnerAccountID != dst.groupOwnerAccountID) {
        return {kUpdateAttributes};
    }
    // Only whether each side has a list, not its entries.
    if (probe.hasAcl(source) != probe.hasAcl(destination)) {
        return {kUpdateAttributes};
    }
    if (probe.extendedAttributesDiffer(source, destination)) {
        return {kUpdateAttributes};
    }
    if ((src.fileFlags & kLowFlagBits) != (dst.fileFlags & kLowFlagBits)) {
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
        return isAliasFile(item.path);
    }
    return item.attributes->type == ItemType::Regular &&
           item.attributes->hasExtendedAttributeNamed(services::ZRUtils::kFinderInfoName) &&
           isAliasFile(item.path);
}

bool CopyDecision::contentsDiffer(const std::string& a, const std::string& b) {
    platform::UniqueFd first(::open(a.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    platform::UniqueFd second(::open(b.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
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

}  // namespace engine
