#include "runner/HelperProtocol.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>
#include <unordered_set>

#include "platform/PropertyList.h"

namespace runner {

namespace {

constexpr std::size_t kLengthSize = 4;
constexpr std::string_view kBinaryMagic = "bplist00";
// The kinds of item a tree node may name (services::ItemType, which this file does not see).
constexpr std::int64_t kItemTypeCount = 8;

enum class FieldType { Integer, Real, Bool, String, Scalar, Array };

struct Field {
    const char* key;
    FieldType type;
    bool required;
};

bool hasType(const platform::Value& value, FieldType type) {
    switch (type) {
        case FieldType::Integer:
            return value.asInteger() != nullptr;
        case FieldType::Real:
            return value.asReal() != nullptr;
        case FieldType::Bool:
            return value.asBool() != nullptr;
        case FieldType::String:
            return value.asString() != nullptr;
        case FieldType::Scalar:
            return value.asString() != nullptr || value.asBool() != nullptr ||
                   value.asInteger() != nullptr || value.asReal() != nullptr;
        case FieldType::Array:
            return value.asArray() != nullptr;
    }
    return false;
}

bool integerIn(const platform::Value* value, std::int64_t lowest, std::int64_t highest) {
    const std::int64_t* integer = value != nullptr ? value->asInteger() : nullptr;
    return integer != nullptr && *integer >= lowest && *integer <= highest;
}

bool isStringArray(const platform::Value& value, std::size_t count) {
    const platform::Array* array = value.asArray();
    if (array == nullptr || array->size() != count) {
        return false;
    }
    return std::all_of(array->begin(), array->end(),
                       [](const platform::Value& item) { return item.asString() != nullptr; });
}

bool treeBeginFits(const platform::Dictionary& fields) {
    return integerIn(fields.find("count"), 0, HelperProtocol::kMaxTreeNodes);
}

// One node of a tree message: exactly its five fields, each in its range. Whether the parent
// index names a node already sent is the tree reader's to check.
bool treeNodeFits(const platform::Value& value) {
    const platform::Dictionary* node = value.asDictionary();
    if (node == nullptr || node->size() != 5) {
        return false;
    }
    const platform::Value* name = node->find("n");
    return integerIn(node->find("p"), 0, HelperProtocol::kMaxTreeNodes) && name != nullptr &&
           name->asString() != nullptr && !name->asString()->empty() &&
           name->asString()->size() <= HelperProtocol::kMaxNameLength &&
           integerIn(node->find("m"), 0, 0xffff) && integerIn(node->find("d"), 0, 0xffff) &&
           integerIn(node->find("t"), 0, kItemTypeCount - 1);
}

bool treeNodesFit(const platform::Dictionary& fields) {
    const platform::Array& nodes = *fields.find("nodes")->asArray();
    return !nodes.empty() && std::all_of(nodes.begin(), nodes.end(), treeNodeFits);
}

bool detailsFit(const platform::Dictionary& fields) {
    const platform::Array& lines = *fields.find("lines")->asArray();
    if (lines.size() > HelperProtocol::kMaxDetailLines ||
        !std::all_of(lines.begin(), lines.end(),
                     [](const platform::Value& line) { return isStringArray(line, 3); })) {
        return false;
    }
    const platform::Value* xattrs = fields.find("xattrs");
    return xattrs == nullptr || isStringArray(*xattrs, 2);
}

// What each kind carries; unused slots have no key. A kind that is not listed here is unknown
// and its message damaged. `fits`, when given, checks what the field types alone can't.
struct KindFields {
    const char* kind;
    Field fields[9];
    bool (*fits)(const platform::Dictionary&) = nullptr;
};

const KindFields kKinds[] = {
    {HelperProtocol::kHello, {{"version", FieldType::Integer, true}}},
    {HelperProtocol::kStart, {}},
    {HelperProtocol::kCancelButton, {{"tag", FieldType::Integer, true}}},
    {HelperProtocol::kAlertAnswer,
     {{"comparison", FieldType::Bool, true}, {"defaultButton", FieldType::Bool, true}}},
    {HelperProtocol::kWelcome, {{"version", FieldType::Integer, true}}},
    {HelperProtocol::kDisplay,
     {{"call", FieldType::String, true},
      {"a", FieldType::Scalar, false},
      {"b", FieldType::Scalar, false},
      {"c", FieldType::Scalar, false}}},
    {HelperProtocol::kState,
     {{"step", FieldType::Integer, true},
      {"progress", FieldType::Real, true},
      {"userCancels", FieldType::Bool, true},
      {"stopTimer", FieldType::Bool, true},
      {"exitStatus", FieldType::Integer, true},
      {"copyStart", FieldType::Real, false},
      {"files", FieldType::Integer, false},
      {"folders", FieldType::Integer, false},
      {"sourceItems", FieldType::Integer, false}}},
    {HelperProtocol::kFinished, {{"exitStatus", FieldType::Integer, true}}},
    {HelperProtocol::kDetails, {{"path", FieldType::String, true}}},
    {HelperProtocol::kTreeBegin, {{"count", FieldType::Integer, true}}, treeBeginFits},
    {HelperProtocol::kTreeNodes, {{"nodes", FieldType::Array, true}}, treeNodesFit},
    {HelperProtocol::kTreeEnd, {}},
    {HelperProtocol::kComparisonDetails,
     {{"relativePath", FieldType::String, true},
      {"sourcePath", FieldType::String, true},
      {"destinationPath", FieldType::String, true},
      {"sourceExists", FieldType::Bool, true},
      {"destinationExists", FieldType::Bool, true},
      {"aclDifferent", FieldType::Bool, true},
      {"lines", FieldType::Array, true},
      {"xattrs", FieldType::Array, false}},
     detailsFit},
};

const KindFields* kindNamed(std::string_view kind) {
    for (const KindFields& entry : kKinds) {
        if (kind == entry.kind) {
            return &entry;
        }
    }
    return nullptr;
}

bool fieldsFit(const KindFields& kind, const platform::Dictionary& fields) {
    for (const Field& field : kind.fields) {
        if (field.key == nullptr) {
            break;
        }
        const platform::Value* value = fields.find(field.key);
        if (value == nullptr ? field.required : !hasType(*value, field.type)) {
            return false;
        }
    }
    return kind.fits == nullptr || kind.fits(fields);
}

// A write to a pipe whose reader is gone raises SIGPIPE, which would kill the helper before it
// could put the destination back in order. The signal is blocked for this thread only while
// writing, and one that the write raised is taken off the thread before it is unblocked, so no
// process-wide disposition changes and callers need not ignore SIGPIPE. A SIGPIPE that was
// already pending before the write is left alone.
class SigpipeSuppression {
  public:
    SigpipeSuppression() {
        sigemptyset(&_pipe);
        sigaddset(&_pipe, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        _wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &_pipe, &_previous);
    }
    SigpipeSuppression(const SigpipeSuppression&) = delete;
    SigpipeSuppression& operator=(const SigpipeSuppression&) = delete;

    ~SigpipeSuppression() {
        if (_raised && !_wasPending) {
            const timespec now{};
            while (sigtimedwait(&_pipe, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &_previous, nullptr);
    }

    void raised() { _raised = true; }

  private:
    sigset_t _pipe;
    sigset_t _previous;
    bool _wasPending = false;
    bool _raised = false;
};

// Waits until the descriptor is ready, for descriptors the caller made non-blocking.
bool awaitReady(int fd, short events) {
    pollfd entry{fd, events, 0};
    for (;;) {
        int ready = ::poll(&entry, 1, -1);
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size) {
    SigpipeSuppression suppression;
    while (size > 0) {
        ssize_t written = ::write(fd, bytes, size);
        if (written > 0) {
            bytes += written;
            size -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!awaitReady(fd, POLLOUT)) {
                return false;
            }
            continue;
        }
        if (written < 0 && errno == EPIPE) {
            suppression.raised();
        }
        return false;
    }
    return true;
}

enum class ReadResult { Whole, None, Partial, Failed };

// Reads exactly `size` bytes. None: the stream ended before the first byte.
ReadResult readExactly(int fd, std::uint8_t* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t got = ::read(fd, bytes + done, size - done);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
            continue;
        }
        if (got == 0) {
            return done == 0 ? ReadResult::None : ReadResult::Partial;
        }
        if (errno == EINTR) {
            continue;
        }
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && awaitReady(fd, POLLIN)) {
            continue;
        }
        return ReadResult::Failed;
    }
    return ReadResult::Whole;
}

}  // namespace

// Empty when the fields hold a value with no property-list form, or when the message would be
// larger than the other side accepts. A "v" or "kind" among the fields never overrides the
// envelope's.
platform::Data HelperProtocol::encode(const HelperMessage& message) {
    platform::Dictionary root;
    root.append("v", platform::Value(kVersion));
    root.append("kind", platform::Value(message.kind));
    for (const auto& [key, value] : message.fields) {
        if (key != "v" && key != "kind") {
            root.set(key, value);
        }
    }
    auto payload = platform::PropertyList::serialize(platform::Value(std::move(root)),
                                                     platform::PropertyList::Format::Binary);
    if (!payload || payload->empty() || payload->size() > kMaxMessageSize) {
        return {};
    }
    auto size = static_cast<std::uint32_t>(payload->size());
    platform::Data frame;
    frame.reserve(kLengthSize + payload->size());
    frame.push_back(static_cast<std::uint8_t>(size >> 24));
    frame.push_back(static_cast<std::uint8_t>(size >> 16));
    frame.push_back(static_cast<std::uint8_t>(size >> 8));
    frame.push_back(static_cast<std::uint8_t>(size));
    frame.insert(frame.end(), payload->begin(), payload->end());
    return frame;
}

std::optional<HelperMessage> HelperProtocol::decode(const platform::Data& payload) {
    // Only the binary format: the XML reader is a larger library that has no business reading
    // what an unprivileged process hands to a privileged one.
    if (payload.size() > kMaxMessageSize || payload.size() < kBinaryMagic.size() ||
        std::memcmp(payload.data(), kBinaryMagic.data(), kBinaryMagic.size()) != 0) {
        return std::nullopt;
    }
    auto root = platform::PropertyList::parse(payload);
    const platform::Dictionary* dictionary = root ? root->asDictionary() : nullptr;
    if (dictionary == nullptr) {
        return std::nullopt;
    }
    const platform::Value* version = dictionary->find("v");
    const platform::Value* kindValue = dictionary->find("kind");
    if (version == nullptr || version->asInteger() == nullptr ||
        *version->asInteger() != kVersion || kindValue == nullptr ||
        kindValue->asString() == nullptr) {
        return std::nullopt;
    }
    const KindFields* kind = kindNamed(*kindValue->asString());
    if (kind == nullptr) {
        return std::nullopt;
    }
    // The property-list reader keeps a key that a hostile writer repeats; such a message would
    // read as one thing where it is checked and as another where a field is looked up later.
    std::unordered_set<std::string_view> keys;
    HelperMessage message;
    message.kind = *kindValue->asString();
    for (const auto& [key, value] : *dictionary) {
        if (!keys.insert(key).second) {
            return std::nullopt;
        }
        if (key != "v" && key != "kind") {
            message.fields.append(key, value);
        }
    }
    if (!fieldsFit(*kind, message.fields)) {
        return std::nullopt;
    }
    return message;
}

bool HelperProtocol::send(int fd, const HelperMessage& message) {
    platform::Data frame = encode(message);
    return !frame.empty() && writeAll(fd, frame.data(), frame.size());
}

// A read that fails counts as damaged: either way the helper's run ends as a cancel does.
HelperProtocol::Received HelperProtocol::receive(int fd, HelperMessage* message) {
    std::uint8_t length[kLengthSize];
    switch (readExactly(fd, length, kLengthSize)) {
        case ReadResult::Whole:
            break;
        case ReadResult::None:
            return Received::End;
        case ReadResult::Partial:
        case ReadResult::Failed:
            return Received::Damaged;
    }
    std::uint32_t size = (std::uint32_t{length[0]} << 24) | (std::uint32_t{length[1]} << 16) |
                         (std::uint32_t{length[2]} << 8) | std::uint32_t{length[3]};
    // Checked before anything is allocated for it.
    if (size == 0 || size > kMaxMessageSize) {
        return Received::Damaged;
    }
    platform::Data payload(size);
    if (readExactly(fd, payload.data(), size) != ReadResult::Whole) {
        return Received::Damaged;
    }
    auto decoded = decode(payload);
    if (!decoded) {
        return Received::Damaged;
    }
    if (message != nullptr) {
        *message = std::move(*decoded);
    }
    return Received::Message;
}

}  // namespace runner
