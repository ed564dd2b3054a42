// Feeds arbitrary bytes to what the privileged helper reads from the unprivileged window (and
// the window from the helper): the message decoder, given the bytes after the first four, and
// the stream reader, given the whole input as a stream of framed messages.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/UniqueFd.h"
#include "runner/HelperProtocol.h"

namespace {

// What decodes must encode again, and decode to the same bytes once more: a message the
// reader accepts is one the writer can forward.
void checkReencoding(const runner::HelperMessage& message) {
    platform::Data frame = runner::HelperProtocol::encode(message);
    if (frame.size() <= 4) {
        return;  // too large once written: the writer refuses it, which is sound
    }
    auto again = runner::HelperProtocol::decode(platform::Data(frame.begin() + 4, frame.end()));
    if (!again || runner::HelperProtocol::encode(*again) != frame) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size >= 4) {
        if (auto message =
                runner::HelperProtocol::decode(platform::Data(bytes + 4, bytes + size))) {
            checkReencoding(*message);
        }
    }

    platform::UniqueFd stream(memfd_create("helper-protocol-fuzz", MFD_CLOEXEC));
    if (!stream) {
        std::abort();
    }
    for (std::size_t done = 0; done < size;) {
        ssize_t written = ::write(stream.get(), bytes + done, size - done);
        if (written <= 0) {
            std::abort();
        }
        done += static_cast<std::size_t>(written);
    }
    ::lseek(stream.get(), 0, SEEK_SET);
    runner::HelperMessage message;
    while (runner::HelperProtocol::receive(stream.get(), &message) ==
           runner::HelperProtocol::Received::Message) {
        checkReencoding(message);
    }
    return 0;
}
