#include "platform/FileOperations.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "platform/Console.h"
#include "platform/UniqueFd.h"

namespace platform {

namespace {

template <typename Call>
auto retryOnInterrupt(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

bool fail(int* error, int errorNumber) {
    if (error != nullptr) {
        *error = errorNumber;
    }
    return false;
}

// What the kernel can't do between a pair of file systems, learnt from the first file that
// asked. copy_file_range between two mounts of most file systems fails (EXDEV), and sendfile
// then does the copy inside the kernel; asking again for every file of a run would add a
// failing call per file.
struct DevicePair {
    std::uint64_t source = ~std::uint64_t{0};
    std::uint64_t destination = ~std::uint64_t{0};
};
std::atomic<std::uint64_t> copyRangeSource{~std::uint64_t{0}};
std::atomic<std::uint64_t> copyRangeDestination{~std::uint64_t{0}};
std::atomic<std::uint64_t> sendFileSource{~std::uint64_t{0}};
std::atomic<std::uint64_t> sendFileDestination{~std::uint64_t{0}};

bool refused(const std::atomic<std::uint64_t>& source,
             const std::atomic<std::uint64_t>& destination, const DevicePair& pair) {
    return source.load() == pair.source && destination.load() == pair.destination;
}

void remember(std::atomic<std::uint64_t>& source, std::atomic<std::uint64_t>& destination,
              const DevicePair& pair) {
    source = pair.source;
    destination = pair.destination;
}

bool notServed(int errorNumber) {
    return errorNumber == EXDEV || errorNumber == ENOSYS || errorNumber == EOPNOTSUPP ||
           errorNumber == EINVAL || errorNumber == EBADF;
}

// The copy of one file's data, one strategy after the other: copy_file_range, sendfile, then
// reads and writes through a buffer of our own.
class DataCopier {
  public:
    DataCopier(int in, int out, DevicePair devices) : _in(in), _out(out), _devices(devices) {
        _useCopyRange = !refused(copyRangeSource, copyRangeDestination, devices);
        _useSendFile = !refused(sendFileSource, sendFileDestination, devices);
    }

    // Copies [offset, offset + length) at the same offsets. 0 or an errno. *end receives where
    // the written data ends (short of the range when the source shrank meanwhile).
    int copy(off_t offset, off_t length, off_t* end) {
        const off_t stop = offset + length;
        while (_useCopyRange && offset < stop) {
            loff_t inOffset = offset;
            loff_t outOffset = offset;
            ssize_t copied = retryOnInterrupt([&] {
                return ::copy_file_range(_in, &inOffset, _out, &outOffset,
                                         static_cast<std::size_t>(stop - offset), 0);
            });
            if (copied < 0) {
                if (!notServed(errno)) {
                    return errno;
                }
                _useCopyRange = false;
                remember(copyRangeSource, copyRangeDestination, _devices);
                break;
            }
            if (copied == 0) {
                *end = offset;  // the file shrank while it was copied
                return 0;
            }
            offset += copied;
        }
        while (_useSendFile && offset < stop) {
            // sendfile writes at the output's position, which only a hole moves away from.
            if (_outPosition != offset) {
                if (::lseek(_out, offset, SEEK_SET) < 0) {
                    return errno;
                }
                _outPosition = offset;
            }
            off_t inOffset = offset;
            ssize_t sent = retryOnInterrupt([&] {
                return ::sendfile(
                    _out, _in, &inOffset,
                    static_cast<std::size_t>(std::min<off_t>(stop - offset, kMaxSend)));
            });
            if (sent < 0) {
                // Only a refusal before any byte moved can fall back: a later one is an error.
                if (!notServed(errno) || _sentAny) {
                    return errno;
                }
                _useSendFile = false;
                remember(sendFileSource, sendFileDestination, _devices);
                break;
            }
            if (sent == 0) {
                *end = offset;
                return 0;
            }
            _sentAny = true;
            offset += sent;
            _outPosition = offset;
        }
        while (offset < stop) {
            if (_buffer.empty()) {
                _buffer.resize(kBufferSize);
            }
            std::size_t chunk = static_cast<std::size_t>(
                std::min<off_t>(stop - offset, static_cast<off_t>(_buffer.size())));
            ssize_t got =
                retryOnInterrupt([&] { return ::pread(_in, _buffer.data(), chunk, offset); });
            if (got < 0) {
                return errno;
            }
            if (got == 0) {
                *end = offset;
                return 0;
            }
            ssize_t done = 0;
            while (done < got) {
                ssize_t put = retryOnInterrupt([&] {
                    return ::pwrite(_out, _buffer.data() + done, got - done, offset + done);
                });
                if (put < 0) {
                    return errno;
                }
                done += put;
            }
            offset += got;
        }
        *end = offset;
        return 0;
    }

  private:
    static constexpr off_t kMaxSend = 0x7ffff000;  // the most one call moves
    static constexpr std::size_t kBufferSize = 1 << 20;

    int _in;
    int _out;
    DevicePair _devices;
    bool _useCopyRange = true;
    bool _useSendFile = true;
    bool _sentAny = false;
    off_t _outPosition = 0;  // the output is new and empty
    std::vector<char> _buffer;
};

// The data of a regular file, skipping its holes. 0 or an errno.
int copyFileData(int in, int out, const struct stat& source, std::uint64_t destinationDevice) {
    DataCopier copier(in, out, DevicePair{source.st_dev, destinationDevice});
    const off_t size = source.st_size;
    off_t written = 0;
    int result = 0;
    // A file whose blocks cover its length has no hole to look for (the usual case); one with
    // fewer blocks is asked where its data lies.
    if (static_cast<off_t>(source.st_blocks) * 512 >= size) {
        result = copier.copy(0, size, &written);
    } else {
        off_t offset = 0;
        while (offset < size && result == 0) {
            off_t dataStart = ::lseek(in, offset, SEEK_DATA);
            if (dataStart < 0) {
                if (errno == ENXIO) {
                    break;  // only a hole is left
                }
                // No hole support: the rest is data.
                result = copier.copy(offset, size - offset, &written);
                break;
            }
            off_t holeStart = ::lseek(in, dataStart, SEEK_HOLE);
            if (holeStart < 0 || holeStart > size) {
                holeStart = size;
            }
            result = copier.copy(dataStart, holeStart - dataStart, &written);
            if (written < holeStart) {
                break;  // the file shrank while it was copied
            }
            offset = holeStart;
        }
    }
    // A trailing hole, or a source that shrank meanwhile: the copy still gets the length the
    // source had.
    if (result == 0 && written != size &&
        retryOnInterrupt([&] { return ::ftruncate(out, size); }) != 0) {
        result = errno;
    }
    return result;
}

// A hidden name of the run's own, hard to guess so that nobody plants an item under it ahead
// (and O_EXCL refuses one that was). A generator per thread, seeded once from the kernel:
// asking the kernel, or building a std::random_device, for every file doubles a first clone.
std::string temporaryName() {
    thread_local std::uint64_t state = [] {
        std::uint64_t seed = 0;
        if (::getrandom(&seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed)) {
            seed = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
                   static_cast<std::uint64_t>(::time(nullptr));
        }
        return seed | 1;
    }();
    // xorshift64*
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    std::uint64_t value = state * 0x2545F4914F6CDD1Dull;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name = ".ostrel-";
    for (int i = 0; i < 16; ++i) {
        name.push_back(kDigits[value & 0xF]);
        value >>= 4;
    }
    return name;
}

}  // namespace

UniqueFd FileOperations::openItem(int folder, const std::string& name, FileKind kind, int* error) {
    if (kind != FileKind::Regular && kind != FileKind::Directory) {
        fail(error, kind == FileKind::SymbolicLink ? ELOOP : EOPNOTSUPP);
        return UniqueFd();
    }
    int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (kind == FileKind::Directory) {
        flags |= O_DIRECTORY;
    }
    // Reading for a copy is no access to record.
    int fd = retryOnInterrupt([&] { return ::openat(folder, name.c_str(), flags | O_NOATIME); });
    if (fd < 0 && errno == EPERM) {
        fd = retryOnInterrupt([&] { return ::openat(folder, name.c_str(), flags); });
    }
    if (fd < 0) {
        fail(error, errno);
        return UniqueFd();
    }
    UniqueFd item(fd);
    struct stat status {};
    if (::fstat(item.get(), &status) != 0) {
        fail(error, errno);
        return UniqueFd();
    }
    const bool expected =
        kind == FileKind::Directory ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
    if (!expected) {
        fail(error, EOPNOTSUPP);  // swapped for another kind since its status was read
        return UniqueFd();
    }
    return item;
}

UniqueFd FileOperations::createTemporaryFile(int folder, std::string* name, int* error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = temporaryName();
        int fd = retryOnInterrupt([&] {
            return ::openat(folder, candidate.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        });
        if (fd >= 0) {
            *name = std::move(candidate);
            return UniqueFd(fd);
        }
        if (errno != EEXIST) {
            fail(error, errno);
            return UniqueFd();
        }
    }
    fail(error, EEXIST);
    return UniqueFd();
}

bool FileOperations::copyData(int in, int out, std::uint64_t destinationDevice, int* error) {
    struct stat source {};
    if (::fstat(in, &source) != 0) {
        return fail(error, errno);
    }
    if (source.st_size == 0) {
        return true;
    }
    int result = copyFileData(in, out, source, destinationDevice);
    return result == 0 || fail(error, result);
}

bool FileOperations::copySymbolicLink(int sourceFolder, const std::string& sourceName,
                                      int destinationFolder, std::string* name, int* error) {
    struct stat status {};
    if (::fstatat(sourceFolder, sourceName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return fail(error, errno);
    }
    if (!S_ISLNK(status.st_mode)) {
        return fail(error, EOPNOTSUPP);
    }
    std::vector<char> target(static_cast<std::size_t>(status.st_size) + 1);
    ssize_t length = ::readlinkat(sourceFolder, sourceName.c_str(), target.data(), target.size());
    if (length < 0) {
        return fail(error, errno);
    }
    if (static_cast<std::size_t>(length) >= target.size()) {
        return fail(error, ENAMETOOLONG);  // the link changed while it was read
    }
    target[static_cast<std::size_t>(length)] = '\0';
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = temporaryName();
        if (::symlinkat(target.data(), destinationFolder, candidate.c_str()) == 0) {
            *name = std::move(candidate);
            // A link's owner and dates matter to nobody but a faithful copy.
            ::fchownat(destinationFolder, name->c_str(), status.st_uid, status.st_gid,
                       AT_SYMLINK_NOFOLLOW);
            const struct timespec times[2] = {status.st_atim, status.st_mtim};
            ::utimensat(destinationFolder, name->c_str(), times, AT_SYMLINK_NOFOLLOW);
            return true;
        }
        if (errno != EEXIST) {
            return fail(error, errno);
        }
    }
    return fail(error, EEXIST);
}

bool FileOperations::linkItem(int item, int folder, const std::string& name, int* error) {
    if (::linkat(item, "", folder, name.c_str(), AT_EMPTY_PATH) != 0) {
        return fail(error, errno);
    }
    return true;
}

bool FileOperations::renameAt(int folder, const std::string& from, const std::string& to,
                              int* error) {
    if (::renameat(folder, from.c_str(), folder, to.c_str()) != 0) {
        return fail(error, errno);
    }
    return true;
}

bool FileOperations::renameNoReplace(int folder, const std::string& from, const std::string& to,
                                     int* error) {
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    const int refused = errno;
    if (refused != EINVAL && refused != ENOSYS && refused != EOPNOTSUPP) {
        return fail(error, refused);
    }
    struct stat taken {};
    if (::fstatat(folder, to.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
        return fail(error, EEXIST);
    }
    if (errno != ENOENT) {
        return fail(error, errno);
    }
    return renameAt(folder, from, to, error);
}

bool FileOperations::unlinkAt(int folder, const std::string& name, bool isFolder, int* error) {
    if (::unlinkat(folder, name.c_str(), isFolder ? AT_REMOVEDIR : 0) != 0) {
        return fail(error, errno);
    }
    return true;
}

bool FileOperations::createFolder(int folder, const std::string& name, int* error) {
    if (::mkdirat(folder, name.c_str(), 0700) != 0) {
        return fail(error, errno);
    }
    return true;
}

bool FileOperations::setOwnerAndMode(int item, const FileStatus& current, uid_t owner, gid_t group,
                                     std::uint32_t permissions, int* error) {
    int firstError = 0;
    bool ownerChanged = false;
    if (current.owner != owner || current.group != group) {
        if (::fchown(item, owner, group) != 0) {
            firstError = errno;
        } else {
            ownerChanged = true;
        }
    }
    if ((ownerChanged || (current.mode & 07777) != (permissions & 07777)) &&
        ::fchmod(item, permissions & 07777) != 0 && firstError == 0) {
        firstError = errno;
    }
    return firstError == 0 || fail(error, firstError);
}

bool FileOperations::setLinkOwner(int folder, const std::string& name, uid_t owner, gid_t group,
                                  int* error) {
    if (::fchownat(folder, name.c_str(), owner, group, AT_SYMLINK_NOFOLLOW) != 0) {
        return fail(error, errno);
    }
    return true;
}

bool FileOperations::setDates(int item, std::optional<FileTimestamp> access,
                              const FileTimestamp& modification, int* error) {
    struct timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(modification.seconds), static_cast<long>(modification.nanoseconds)}};
    if (access) {
        times[0] = {static_cast<time_t>(access->seconds), static_cast<long>(access->nanoseconds)};
    }
    if (::futimens(item, times) != 0) {
        return fail(error, errno);
    }
    return true;
}

bool FileOperations::setLinkDates(int folder, const std::string& name, const FileTimestamp& access,
                                  const FileTimestamp& modification, int* error) {
    const struct timespec times[2] = {
        {static_cast<time_t>(access.seconds), static_cast<long>(access.nanoseconds)},
        {static_cast<time_t>(modification.seconds), static_cast<long>(modification.nanoseconds)}};
    if (::utimensat(folder, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        return fail(error, errno);
    }
    return true;
}

namespace {

// The granularity of the file systems whose dates are coarser than a nanosecond and that can't
// make an unnamed file: without it every item of such a volume would count as changed at
// every pass.
std::uint64_t knownDateGranularity(int folder) {
    struct statfs volume {};
    if (::fstatfs(folder, &volume) != 0) {
        return 1;
    }
    switch (static_cast<std::uint64_t>(volume.f_type)) {
        case 0x4d44:  // FAT
            return 2'000'000'000;
        case 0x2011BAB0:  // exFAT
            return 10'000'000;
        case 0x482b:  // HFS+
        case 0x4244:  // HFS
        case 0x9660:  // ISO 9660
            return 1'000'000'000;
        case 0x7366746e:  // NTFS
        case 0xFF534D42:  // SMB
        case 0xFE534D42:  // SMB2
            return 100;
        default:
            return 1;
    }
}

}  // namespace

std::uint64_t FileOperations::dateGranularity(int folder) {
    // An unnamed file changes nothing a walk sees, not even the folder's dates.
    UniqueFd probe(retryOnInterrupt(
        [&] { return ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); }));
    if (!probe) {
        return knownDateGranularity(folder);
    }
    // An odd second and every nanosecond digit set: what survives tells the granularity.
    const struct timespec times[2] = {{1'000'000'001, 999'999'999}, {1'000'000'001, 999'999'999}};
    struct stat status {};
    if (::futimens(probe.get(), times) != 0 || ::fstat(probe.get(), &status) != 0) {
        return 1;
    }
    if (status.st_mtim.tv_sec != 1'000'000'001) {
        return 2'000'000'000;
    }
    std::uint64_t granularity = 1;
    long kept = status.st_mtim.tv_nsec;
    while (granularity < 1'000'000'000 && kept % 10 == 0 && kept != 999'999'999) {
        kept /= 10;
        granularity *= 10;
    }
    return kept == 0 ? 1'000'000'000 : granularity;
}

bool FileOperations::syncFileSystem(int item, int* error) {
    if (::syncfs(item) != 0) {
        return fail(error, errno);
    }
    return true;
}

ErrorRecord FileOperations::posixError(int errorNumber, const std::string& path) {
    ErrorRecord record{"NSPOSIXErrorDomain", errorNumber, {}};
    record.userInfo.set("NSFilePathErrorKey", path);
    record.userInfo.set("NSLocalizedDescriptionKey", Console::errorText(errorNumber));
    return record;
}

}  // namespace platform
