#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Value.h"

namespace runner {

// One message between the runner's window (run as the user) and its privileged helper (run
// as root through polkit), over the helper's standard input and output.
struct HelperMessage {
    std::string kind;
    platform::Dictionary fields;

    bool operator==(const HelperMessage&) const = default;
};

// The window/helper protocol, version 1. On the wire each message is a 4-byte big-endian
// length followed by that many bytes: a binary property list holding a dictionary with the
// version under "v", the kind under "kind", and the kind's fields.
//
// The helper trusts nothing it reads: a message that is too long, not a property list, of
// another version, of a kind it doesn't know or missing a field its kind needs counts as
// damaged, and a damaged message ends the helper's run as a cancel does.
class HelperProtocol {
  public:
    static constexpr std::int64_t kVersion = 1;
    // Larger messages are damaged; the largest legitimate one (a comparison node with two
    // long paths) stays far below.
    static constexpr std::uint32_t kMaxMessageSize = 1u << 20;

    // --- Requests, window to helper ---
    // First message: {"version": integer}. The helper answers kWelcome, or ends.
    static constexpr const char* kHello = "hello";
    // Start the action the helper was given (checks, then its steps). No fields.
    static constexpr const char* kStart = "start";
    // The window's cancel/quit button: {"tag": integer}.
    static constexpr const char* kCancelButton = "cancelButton";
    // The answer to the cancel alert: {"comparison": bool, "defaultButton": bool}.
    static constexpr const char* kAlertAnswer = "alertAnswer";
    // The details of a comparison row: {"path": its relative path}. Answered by a
    // kComparisonDetails event during a comparison action, ignored otherwise.
    static constexpr const char* kDetails = "details";

    // --- Events, helper to window ---
    // {"version": integer}.
    static constexpr const char* kWelcome = "welcome";
    // A call of the runner's display, one kind per call: {"call": name, and its arguments
    // under "a", "b", "c" as the display call takes them (strings, bools, numbers)}.
    static constexpr const char* kDisplay = "display";
    // The step machine's state, sent whenever it may have changed: {"step": integer,
    // "progress": real, "userCancels": bool, "exitStatus": integer, "stopTimer": bool, and
    // "copyStart": real (seconds since 1970) once a copy started, and "files", "folders" and
    // "sourceItems": integers, what the copy engine has counted, once it counts}.
    static constexpr const char* kState = "state";
    // The helper is done and exits: {"exitStatus": integer}.
    static constexpr const char* kFinished = "finished";
    // A copy of the comparison tree, in three kinds of message, never mixed with others: a
    // tree of millions of nodes is far larger than one message. kTreeBegin {"count": the
    // number of nodes that follow, the root not counted}; kTreeNodes {"nodes": an array of
    // {"p": parent index, "n": name, "m": display mode, "d": differences, "t": item type}}
    // as many times as needed; kTreeEnd {}. Nodes are numbered from 1 in the order they are
    // sent, the root is 0, and a node's parent is always sent before it (see
    // ComparisonTreeWriter and ComparisonTreeReader).
    static constexpr const char* kTreeBegin = "treeBegin";
    static constexpr const char* kTreeNodes = "treeNodes";
    static constexpr const char* kTreeEnd = "treeEnd";
    // The answer to kDetails: {"relativePath", "sourcePath", "destinationPath": strings,
    // "sourceExists", "destinationExists", "aclDifferent": bools, "lines": an array of
    // [label key, source text, destination text] string triples, and "xattrs": [source text,
    // destination text] when the extended attribute lists differ}.
    static constexpr const char* kComparisonDetails = "comparisonDetails";

    // Bounds of a tree a window accepts: node count, depth below the root, bytes of a name.
    static constexpr std::int64_t kMaxTreeNodes = std::int64_t{1} << 26;
    static constexpr std::size_t kMaxTreeDepth = 8192;
    static constexpr std::size_t kMaxNameLength = 4096;
    // Most lines a details answer holds (there are a dozen attributes).
    static constexpr std::size_t kMaxDetailLines = 64;

    // The bytes of one message: its length, then its property list.
    static platform::Data encode(const HelperMessage& message);
    // One message from its property list (the bytes after the length). Nothing when damaged.
    static std::optional<HelperMessage> decode(const platform::Data& payload);

    // Writes one message whole, retrying on interruption. False when the descriptor is closed
    // or fails.
    static bool send(int fd, const HelperMessage& message);

    enum class Received { Message, End, Damaged };
    // Reads one message. End: the other side closed the stream between two messages;
    // Damaged: a stream that ends inside a message, a length over the limit, or a payload that
    // doesn't decode.
    static Received receive(int fd, HelperMessage* message);
};

}  // namespace runner
