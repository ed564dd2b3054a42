/*
 * Reads and writes small whole files through raw POSIX descriptors. read takes its buffer size
 * from fstat and fills the buffer, trimming it if the file ends early. writeAtomically fills a
 * temporary file beside the target through writeAll, syncs it and renames it into place, and
 * unlinks the temporary on any failure.
 */
#include "platform/FileContents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/UniqueFd.h"

namespace platform {

bool FileContents::writeAll(int fd, const Data& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<Data> FileContents::read(const std::filesystem::path& path, std::uintmax_t maxBytes) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return std::nullopt;
    }
    struct stat info {};
    // The limit is checked against the size fstat reports, before anything is allocated or read.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        return std::nullopt;
    }
    // The loop stops at the size seen by fstat, so data appended afterwards is not read.
    Data bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (n == 0) {
            break;  // the file shrank while we read it
        }
        done += static_cast<std::size_t>(n);
    }
    // For example, 100 bytes allocated and end of file reached after 60 leaves 60 bytes.
    bytes.resize(done);
    return bytes;
}

bool FileContents::writeAtomically(const std::filesystem::path& path, const Data& bytes) {
    // mkostemp replaces the six X characters in place, so rename and unlink below use the real
    // name.
    std::string temporary = path.string() + ".XXXXXX";
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) {
        return false;
    }
    // fchmod replaces mkostemp's owner-only mode. fsync makes the data durable before the name
    // points at it.
    bool ok = ::fchmod(fd.get(), 0644) == 0 && writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    fd.reset();
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) {
        return true;
    }
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace platform
