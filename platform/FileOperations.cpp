#include "platform/FileOperations.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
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
int copyData(int in, int out, const struct stat& source, std::uint64_t destinationDevice) {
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

bool copyRegularFile(const std::string& source, const std::string& destination,
                     std::optional<std::uint64_t> destinationDevice, int* error) {
    UniqueFd in(retryOnInterrupt(
        [&] { return ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY); }));
    if (!in) {
        return fail(error, errno);
    }
    struct stat sourceStatus {};
    if (::fstat(in.get(), &sourceStatus) != 0) {
        return fail(error, errno);
    }
    if (!S_ISREG(sourceStatus.st_mode)) {
        return fail(error, ENOTSUP);
    }
    // Owner-only until the owner and mode are set, so that nobody opens the data meanwhile.
    UniqueFd out(retryOnInterrupt([&] {
        return ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
    }));
    if (!out) {
        return fail(error, errno);
    }
    int result = 0;
    if (!destinationDevice) {
        struct stat destinationStatus {};
        if (::fstat(out.get(), &destinationStatus) == 0) {
            destinationDevice = destinationStatus.st_dev;
        } else {
            result = errno;
        }
    }
    if (result == 0 && sourceStatus.st_size > 0) {
        result = copyData(in.get(), out.get(), sourceStatus, *destinationDevice);
    }
    if (result == 0 && ::fchown(out.get(), sourceStatus.st_uid, sourceStatus.st_gid) != 0) {
        result = errno;
    }
    if (result == 0 && ::fchmod(out.get(), sourceStatus.st_mode & 07777) != 0) {
        result = errno;
    }
    if (result == 0) {
        const struct timespec times[2] = {sourceStatus.st_atim, sourceStatus.st_mtim};
        if (::futimens(out.get(), times) != 0) {
            result = errno;
        }
    }
    if (result == 0 && ::close(out.release()) != 0) {
        result = errno;
    }
    if (result != 0) {
        out.reset();
        ::unlink(destination.c_str());
        return fail(error, result);
    }
    return true;
}

bool copySymbolicLink(const std::string& source, const std::string& destination, int* error) {
    struct stat status {};
    if (::lstat(source.c_str(), &status) != 0) {
        return fail(error, errno);
    }
    std::vector<char> target(static_cast<std::size_t>(status.st_size) + 1);
    ssize_t length = ::readlink(source.c_str(), target.data(), target.size());
    if (length < 0) {
        return fail(error, errno);
    }
    if (static_cast<std::size_t>(length) >= target.size()) {
        return fail(error, ENAMETOOLONG);  // the link changed while it was read
    }
    target[static_cast<std::size_t>(length)] = '\0';
    if (::symlink(target.data(), destination.c_str()) != 0) {
        return fail(error, errno);
    }
    // A link's owner and dates matter to nobody but a faithful copy; failures pass silently.
    ::lchown(destination.c_str(), status.st_uid, status.st_gid);
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    ::utimensat(AT_FDCWD, destination.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return true;
}

// Removes the entries of an open folder, staying on its file system. 0 or the first errno.
int removeContents(int folder, dev_t device) {
    int listingFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listingFd < 0) {
        return errno;
    }
    DIR* listing = ::fdopendir(listingFd);
    if (listing == nullptr) {
        int errorNumber = errno;
        ::close(listingFd);
        return errorNumber;
    }
    std::vector<std::string> names;
    while (struct dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(listing);
    int firstError = 0;
    for (const std::string& name : names) {
        struct stat status {};
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT && firstError == 0) {
                firstError = errno;
            }
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            if (status.st_dev != device) {
                if (firstError == 0) {
                    firstError = EBUSY;  // a mount point: never empty another volume
                }
                continue;
            }
            UniqueFd child(
                ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            int result = child ? removeContents(child.get(), device) : errno;
            if (result == 0 && ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) {
                result = errno;
            }
            if (result != 0 && firstError == 0) {
                firstError = result;
            }
        } else if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT && firstError == 0) {
            firstError = errno;
        }
    }
    return firstError;
}

}  // namespace

bool FileOperations::copyItemAtPath(const std::string& source, const std::string& destination,
                                    int* error) {
    struct stat status {};
    if (::lstat(source.c_str(), &status) != 0) {
        return fail(error, errno);
    }
    if (S_ISREG(status.st_mode)) {
        return copyRegularFile(source, destination, std::nullopt, error);
    }
    if (S_ISLNK(status.st_mode)) {
        return copySymbolicLink(source, destination, error);
    }
    return fail(error, ENOTSUP);
}

bool FileOperations::copyItemAtPath(const std::string& source, const std::string& destination,
                                    const CopyHints& hints, int* error) {
    if (hints.sourceKind == FileKind::Regular) {
        return copyRegularFile(source, destination, hints.destinationDevice, error);
    }
    return copyItemAtPath(source, destination, error);
}

bool FileOperations::linkItemAtPath(const std::string& existing, const std::string& newName,
                                    int* error) {
    if (::link(existing.c_str(), newName.c_str()) != 0) {
        return fail(error, errno);
    }
    return true;
}

bool FileOperations::removeItemAtPath(const std::string& path, int* error) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return fail(error, errno);
    }
    if (!S_ISDIR(status.st_mode)) {
        return unlinkItemAtPath(path, error);
    }
    UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        return fail(error, errno);
    }
    if (int result = removeContents(folder.get(), status.st_dev); result != 0) {
        return fail(error, result);
    }
    return unlinkItemAtPath(path, error);
}

bool FileOperations::unlinkItemAtPath(const std::string& path, int* error) {
    if (::unlink(path.c_str()) == 0) {
        return true;
    }
    if (errno == EISDIR || errno == EPERM) {
        if (::rmdir(path.c_str()) == 0) {
            return true;
        }
        if (errno != ENOTDIR) {
            return fail(error, errno);
        }
        return fail(error, EPERM);
    }
    return fail(error, errno);
}

bool FileOperations::createDirectoryAtPath(const std::string& path,
                                           bool withIntermediateDirectories, int* error) {
    if (::mkdir(path.c_str(), 0755) == 0) {
        return true;
    }
    int errorNumber = errno;
    if (!withIntermediateDirectories) {
        return fail(error, errorNumber);
    }
    if (errorNumber == EEXIST) {
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            return true;
        }
        return fail(error, EEXIST);
    }
    if (errorNumber != ENOENT) {
        return fail(error, errorNumber);
    }
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) {
        return fail(error, errorNumber);
    }
    if (!createDirectoryAtPath(path.substr(0, slash), true, error)) {
        return false;
    }
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        return fail(error, errno);
    }
    return true;
}

bool FileOperations::setAttributes(const std::string& path, uid_t owner, gid_t group,
                                   std::uint32_t permissions, const FileTimestamp& modification,
                                   int* error) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return fail(error, errno);
    }
    int firstError = 0;
    if ((status.st_uid != owner || status.st_gid != group) &&
        ::lchown(path.c_str(), owner, group) != 0) {
        firstError = errno;
    }
    // After the owner: changing the owner clears the set-user-id and set-group-id bits.
    if (!S_ISLNK(status.st_mode) && ::chmod(path.c_str(), permissions & 07777) != 0 &&
        firstError == 0) {
        firstError = errno;
    }
    const struct timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(modification.seconds), static_cast<long>(modification.nanoseconds)}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0 && firstError == 0) {
        firstError = errno;
    }
    return firstError == 0 || fail(error, firstError);
}

bool FileOperations::changeMode(const std::string& path, std::uint32_t mode, int* error) {
    if (::chmod(path.c_str(), mode) != 0) {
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
