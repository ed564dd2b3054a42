/*
 * Tests the framing and checking of messages between the runner's window and its helper, and the
 * tree and detail messages built on them. A frame is a four-byte big-endian length followed by a
 * binary property list. That list's root dictionary holds the version "v", the "kind" and the
 * kind's own fields. send and receive move frames over a descriptor, while encode and decode
 * convert between messages and bytes. The later tests pass whole comparison trees through
 * ComparisonTreeWriter and ComparisonTreeReader, and detail records through RemoteDisplay,
 * checking both the round trip and the refusals.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/PropertyList.h"
#include "platform/UniqueFd.h"
#include "runner/ComparisonTreeReader.h"
#include "runner/ComparisonTreeWriter.h"
#include "runner/HelperProtocol.h"
#include "runner/RemoteDisplay.h"

using platform::Data;
using platform::Dictionary;
using platform::Value;
using runner::HelperMessage;
using runner::HelperProtocol;
using Received = HelperProtocol::Received;

namespace {

// Each end closes itself when the Pipe goes away. Resetting one end early is how the tests signal
// the end of a stream or a reader that has gone.
struct Pipe {
    platform::UniqueFd read;
    platform::UniqueFd write;
};

// O_CLOEXEC keeps both ends out of any child process, and extra flags such as O_NONBLOCK are
// applied to the read end only.
Pipe makePipe(int readFlags = 0) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    Pipe pipe{platform::UniqueFd(fds[0]), platform::UniqueFd(fds[1])};
    if (readFlags != 0) {
        ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | readFlags);
    }
    return pipe;
}

// A short write fails the test, so the bytes of one case must fit into the pipe at once.
void writeBytes(int fd, const Data& bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Four bytes, most significant first: 300 gives 0, 0, 1, 44.
Data lengthPrefix(std::uint32_t size) {
    return {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
            static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
}

// Prefixes a payload with its own length, giving a frame laid out as the protocol reads it.
Data framed(const Data& payload) {
    Data frame = lengthPrefix(static_cast<std::uint32_t>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

// Binary is the format the protocol accepts. The result is dereferenced without a check, so the
// value passed must serialize.
Data binaryPlist(const Value& root) {
    return *platform::PropertyList::serialize(root, platform::PropertyList::Format::Binary);
}

// A payload with the envelope and the given fields, written by hand rather than by encode.
Data payloadOf(std::string kind, Dictionary fields) {
    // The envelope keys go in first, and the given fields are added after them with set.
    Dictionary root{{"v", Value(HelperProtocol::kVersion)}, {"kind", Value(std::move(kind))}};
    for (const auto& [key, value] : fields) {
        root.set(key, value);
    }
    return binaryPlist(Value(std::move(root)));
}

// These three dictionaries each decode as they stand. The field tests below remove or retype one
// key at a time from a copy of them.
const Dictionary kValidState{{"step", Value(3)},
                             {"progress", Value(0.25)},
                             {"userCancels", Value(true)},
                             {"stopTimer", Value(false)},
                             {"exitStatus", Value(0)}};

const Dictionary kValidNode{
    {"p", Value(0)}, {"n", Value("name")}, {"m", Value(4)}, {"d", Value(0x10)}, {"t", Value(0)}};

const Dictionary kValidDetails{
    {"relativePath", Value("/a")},
    {"sourcePath", Value("/Volumes/Src/a")},
    {"destinationPath", Value("/Volumes/Dst/a")},
    {"sourceExists", Value(true)},
    {"destinationExists", Value(false)},
    {"aclDifferent", Value(false)},
    {"lines",
     Value(platform::Array{Value(platform::Array{Value("NSFileSize"), Value("4"), Value("?")})})},
    {"xattrs", Value(platform::Array{Value("user.a"), Value("?")})}};

// Gives one accepted message of each kind, plus variants: an optional copyStart, a string holding
// non-ASCII and control bytes, a negative integer and an unknown extra field. It serves both as
// the pipe round trip and as the set of messages decode must accept.
std::vector<HelperMessage> everyKind() {
    Dictionary stateWithCopyStart = kValidState;
    stateWithCopyStart.set("copyStart", Value(1.7e9 + 0.5));
    return {
        {HelperProtocol::kHello, {{"version", Value(HelperProtocol::kVersion)}}},
        {HelperProtocol::kWelcome, {{"version", Value(HelperProtocol::kVersion)}}},
        {HelperProtocol::kStart, {}},
        {HelperProtocol::kCancelButton, {{"tag", Value(2)}}},
        {HelperProtocol::kAlertAnswer,
         {{"comparison", Value(true)}, {"defaultButton", Value(false)}}},
        {HelperProtocol::kDisplay, {{"call", Value("setProgressText")}}},
        {HelperProtocol::kDisplay,
         {{"call", Value("showItem")},
          {"a", Value("/Volumes/Caf\xc3\xa9/na\x01me")},
          {"b", Value(false)},
          {"c", Value(-42)}}},
        {HelperProtocol::kDisplay, {{"call", Value("setProgress")}, {"a", Value(0.5)}}},
        {HelperProtocol::kState, kValidState},
        {HelperProtocol::kState, stateWithCopyStart},
        {HelperProtocol::kFinished, {{"exitStatus", Value(-1)}}},
        // A newer peer's extra field is carried along, not refused.
        {HelperProtocol::kFinished, {{"exitStatus", Value(0)}, {"reason", Value("done")}}},
        {HelperProtocol::kDetails, {{"path", Value("/a/b")}}},
        {HelperProtocol::kTreeBegin, {{"count", Value(2)}}},
        {HelperProtocol::kTreeNodes, {{"nodes", Value(platform::Array{Value(kValidNode)})}}},
        {HelperProtocol::kTreeEnd, {}},
        {HelperProtocol::kComparisonDetails, kValidDetails},
    };
}

}  // namespace

// All frames are written before any is read, so they sit back to back in the pipe. Closing the
// write end makes the read after the last message report End instead of blocking.
TEST(HelperProtocol, EveryKindCrossesAPipeBackToBack) {
    Pipe pipe = makePipe();
    std::vector<HelperMessage> messages = everyKind();
    for (const HelperMessage& message : messages) {
        ASSERT_TRUE(HelperProtocol::send(pipe.write.get(), message)) << message.kind;
    }
    pipe.write.reset();
    for (const HelperMessage& sent : messages) {
        HelperMessage received;
        ASSERT_EQ(HelperProtocol::receive(pipe.read.get(), &received), Received::Message)
            << sent.kind;
        EXPECT_EQ(received, sent) << sent.kind;
    }
    HelperMessage none;
    EXPECT_EQ(HelperProtocol::receive(pipe.read.get(), &none), Received::End);
}

// Trace for tag 7: the first four bytes equal the payload length, and the payload begins with the
// bplist00 magic. The parsed dictionary then holds exactly v, kind and tag.
TEST(HelperProtocol, FrameIsBigEndianLengthThenBinaryPlistWithEnvelope) {
    Data frame = HelperProtocol::encode({HelperProtocol::kCancelButton, {{"tag", Value(7)}}});
    ASSERT_GT(frame.size(), 4u);
    Data payload(frame.begin() + 4, frame.end());
    EXPECT_EQ(Data(frame.begin(), frame.begin() + 4),
              lengthPrefix(static_cast<std::uint32_t>(payload.size())));
    ASSERT_GE(payload.size(), 8u);
    EXPECT_EQ(std::memcmp(payload.data(), "bplist00", 8), 0);
    auto root = platform::PropertyList::parse(payload);
    ASSERT_TRUE(root && root->asDictionary());
    EXPECT_EQ(*root->asDictionary(), (Dictionary{{"v", Value(HelperProtocol::kVersion)},
                                                 {"kind", Value("cancelButton")},
                                                 {"tag", Value(7)}}));
}

// The envelope that encode writes wins over fields named v or kind. Decoding therefore gives a
// plain start message with no fields.
TEST(HelperProtocol, FieldsCannotOverrideTheEnvelope) {
    Data frame = HelperProtocol::encode(
        {HelperProtocol::kStart, {{"v", Value(2)}, {"kind", Value("finished")}}});
    auto decoded = HelperProtocol::decode(Data(frame.begin() + 4, frame.end()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (HelperMessage{HelperProtocol::kStart, {}}));
}

// Pipes hand over what has been written so far; a reader, blocking or not, must wait for the
// rest of a message, and a writer must go on after a partial write into a full pipe.
TEST(HelperProtocol, MessagesSplitAcrossWritesArriveWhole) {
    HelperMessage small{HelperProtocol::kAlertAnswer,
                        {{"comparison", Value(false)}, {"defaultButton", Value(true)}}};
    // Far larger than a pipe holds, still under the limit.
    HelperMessage large{HelperProtocol::kDisplay,
                        {{"call", Value("showItem")}, {"a", Value(std::string(600000, 'x'))}}};
    // Runs once with a blocking read end and once with a non-blocking one, since receive must
    // assemble a whole message in either case.
    for (int readFlags : {0, O_NONBLOCK}) {
        Pipe pipe = makePipe(readFlags);
        Data frame = HelperProtocol::encode(small);
        std::thread writer([&] {
            std::size_t done = 0;
            // The small frame goes out in three writes, cut after byte 2 and byte 5. The pauses
            // let the reader see first a partial length, then the length with one byte of payload.
            for (std::size_t cut : {std::size_t{2}, std::size_t{5}, frame.size()}) {
                EXPECT_EQ(::write(pipe.write.get(), frame.data() + done, cut - done),
                          static_cast<ssize_t>(cut - done));
                done = cut;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // The large message does not fit in the pipe, so send has to carry on after partial
            // writes while the reader drains it.
            EXPECT_TRUE(HelperProtocol::send(pipe.write.get(), large));
            pipe.write.reset();
        });
        HelperMessage first, second, none;
        EXPECT_EQ(HelperProtocol::receive(pipe.read.get(), &first), Received::Message);
        EXPECT_EQ(HelperProtocol::receive(pipe.read.get(), &second), Received::Message);
        // After a failed receive the writer may be stuck on a full pipe. Closing the read end
        // makes its write fail, so join can return.
        if (HasFailure()) {
            pipe.read.reset();  // unblocks the writer
        }
        writer.join();
        EXPECT_EQ(HelperProtocol::receive(pipe.read.get(), &none), Received::End);
        EXPECT_EQ(first, small) << readFlags;
        EXPECT_EQ(second, large) << readFlags;
    }
}

// A string as long as the limit pushes the payload past kMaxMessageSize once the envelope is
// added. The second message holds a default-constructed Value that encode refuses. For both,
// encode returns nothing and send fails, so the reader meets End at once.
TEST(HelperProtocol, MessagesTheOtherSideWouldRefuseAreNotSent) {
    HelperMessage tooLarge{HelperProtocol::kDisplay,
                           {{"call", Value("showItem")},
                            {"a", Value(std::string(HelperProtocol::kMaxMessageSize, 'x'))}}};
    HelperMessage unwritable{HelperProtocol::kDisplay, {{"call", Value("x")}, {"a", Value()}}};
    Pipe pipe = makePipe();
    for (const HelperMessage& message : {tooLarge, unwritable}) {
        EXPECT_TRUE(HelperProtocol::encode(message).empty());
        EXPECT_FALSE(HelperProtocol::send(pipe.write.get(), message));
    }
    pipe.write.reset();
    EXPECT_EQ(HelperProtocol::receive(pipe.read.get(), nullptr), Received::End);
}

// The helper must outlive its window: writing to a pipe nobody reads fails instead of killing
// the process, and leaves no SIGPIPE pending nor the signal mask changed.
TEST(HelperProtocol, SendingToAClosedPipeFailsWithoutSignal) {
    // The default disposition must be in place first; otherwise the test would pass merely because
    // SIGPIPE was being ignored.
    ASSERT_EQ(::signal(SIGPIPE, SIG_DFL), SIG_DFL);
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    Pipe pipe = makePipe();
    // With the read end closed, a plain write would raise SIGPIPE, whose default action ends the
    // process.
    pipe.read.reset();
    EXPECT_FALSE(HelperProtocol::send(pipe.write.get(), {HelperProtocol::kStart, {}}));
    sigset_t after, pending;
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    sigpending(&pending);
    // The mask must be unchanged and nothing left pending, so no blocked SIGPIPE can fire later.
    EXPECT_EQ(sigismember(&after, SIGPIPE), sigismember(&before, SIGPIPE));
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST(HelperProtocol, DamagedStreamsAreRefused) {
    Data valid = HelperProtocol::encode({HelperProtocol::kStart, {}});
    Data payload(valid.begin() + 4, valid.end());
    struct Case {
        const char* name;
        Data bytes;
    };
    // Each case writes raw bytes, closes the pipe and expects Damaged. The cases cover a stream
    // ending inside the length or the payload, a zero length, and a length past the limit. Others
    // give a payload that is not a binary dictionary, or a length that disagrees with the property
    // list.
    std::vector<Case> cases = {
        {"truncated length", {0, 0, 0}},
        {"truncated payload", Data(valid.begin(), valid.end() - 1)},
        {"length only", lengthPrefix(static_cast<std::uint32_t>(payload.size()))},
        {"length zero", lengthPrefix(0)},
        {"length one over the limit", lengthPrefix(HelperProtocol::kMaxMessageSize + 1)},
        {"largest length", lengthPrefix(0xffffffff)},
        {"not a property list", framed(Data(payload.size(), 'z'))},
        {"array property list", framed(binaryPlist(Value(platform::Array{Value(1)})))},
        {"XML property list",
         framed(*platform::PropertyList::serialize(
             Value(Dictionary{{"v", Value(1)}, {"kind", Value("start")}}),
             platform::PropertyList::Format::Xml))},
        {"length shorter than the property list", [&] {
             Data frame = valid;
             // Lowers the last length byte by one, so the declared payload ends one byte before
             // the property list does.
             frame[3] -= 1;
             return frame;
         }()},
    };
    for (const Case& c : cases) {
        Pipe pipe = makePipe();
        writeBytes(pipe.write.get(), c.bytes);
        pipe.write.reset();
        HelperMessage message;
        EXPECT_EQ(HelperProtocol::receive(pipe.read.get(), &message), Received::Damaged) << c.name;
    }
    // An invalid descriptor also reports Damaged, not End.
    EXPECT_EQ(HelperProtocol::receive(-1, nullptr), Received::Damaged);
}

// The version must be the exact integer, neither a string nor a real. The kind must be a known
// name, matched case-sensitively, and an empty payload decodes to nothing.
TEST(HelperProtocol, EnvelopeMustNameThisVersionAndAKnownKind) {
    struct Case {
        const char* name;
        Dictionary root;
    };
    std::vector<Case> cases = {
        {"no version", {{"kind", Value("start")}}},
        {"older version", {{"v", Value(0)}, {"kind", Value("start")}}},
        {"newer version", {{"v", Value(2)}, {"kind", Value("start")}}},
        {"version as string", {{"v", Value("1")}, {"kind", Value("start")}}},
        {"version as real", {{"v", Value(1.0)}, {"kind", Value("start")}}},
        {"no kind", {{"v", Value(1)}}},
        {"unknown kind", {{"v", Value(1)}, {"kind", Value("format")}}},
        {"kind differing in case", {{"v", Value(1)}, {"kind", Value("Start")}}},
        {"kind as integer", {{"v", Value(1)}, {"kind", Value(1)}}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(HelperProtocol::decode(binaryPlist(Value(c.root)))) << c.name;
    }
    EXPECT_TRUE(HelperProtocol::decode(payloadOf("start", {})));
    EXPECT_FALSE(HelperProtocol::decode({}));
}

TEST(HelperProtocol, EachKindNeedsItsFieldsOfTheirTypes) {
    // Both helpers take the dictionary by value, so the shared valid constants stay unchanged.
    auto without = [](Dictionary fields, const char* key) {
        fields.remove(key);
        return fields;
    };
    auto with = [](Dictionary fields, const char* key, Value value) {
        fields.set(key, std::move(value));
        return fields;
    };
    struct Case {
        const char* kind;
        Dictionary fields;
    };
    // Each entry breaks one rule. It may drop a required field, or swap types, such as an integer
    // where a real is wanted or the reverse. Others give a count, mode or type out of range, an
    // empty or overlong node name, or an unknown node key. The detail entries give lines that are
    // not three strings, too many lines, or an xattrs array of one element.
    std::vector<Case> refused = {
        {"hello", {}},
        {"hello", {{"version", Value("1")}}},
        {"welcome", {{"version", Value(true)}}},
        {"cancelButton", {}},
        {"cancelButton", {{"tag", Value(1.0)}}},
        {"alertAnswer", {{"comparison", Value(true)}}},
        {"alertAnswer", {{"comparison", Value(1)}, {"defaultButton", Value(true)}}},
        {"display", {}},
        {"display", {{"call", Value(1)}}},
        {"display", {{"call", Value("x")}, {"a", Value(platform::Array{})}}},
        {"display", {{"call", Value("x")}, {"b", Value(Dictionary{})}}},
        {"display", {{"call", Value("x")}, {"c", Value(Data{1})}}},
        {"state", without(kValidState, "step")},
        {"state", without(kValidState, "progress")},
        {"state", without(kValidState, "userCancels")},
        {"state", without(kValidState, "stopTimer")},
        {"state", without(kValidState, "exitStatus")},
        {"state", with(kValidState, "progress", Value(1))},
        {"state", with(kValidState, "step", Value(1.0))},
        {"state", with(kValidState, "stopTimer", Value(0))},
        {"state", with(kValidState, "copyStart", Value("yesterday"))},
        {"finished", {}},
        {"finished", {{"exitStatus", Value("0")}}},
        {"details", {}},
        {"details", {{"path", Value(1)}}},
        {"treeBegin", {}},
        {"treeBegin", {{"count", Value(-1)}}},
        {"treeBegin", {{"count", Value(HelperProtocol::kMaxTreeNodes + 1)}}},
        {"treeNodes", {}},
        {"treeNodes", {{"nodes", Value(platform::Array{})}}},
        {"treeNodes", {{"nodes", Value(platform::Array{Value(1)})}}},
        {"treeNodes", {{"nodes", Value(platform::Array{Value(without(kValidNode, "t"))})}}},
        {"treeNodes",
         {{"nodes", Value(platform::Array{Value(with(kValidNode, "extra", Value(1)))})}}},
        {"treeNodes", {{"nodes", Value(platform::Array{Value(with(kValidNode, "p", Value(-1)))})}}},
        {"treeNodes", {{"nodes", Value(platform::Array{Value(with(kValidNode, "n", Value("")))})}}},
        {"treeNodes",
         {{"nodes",
           Value(platform::Array{Value(with(
               kValidNode, "n", Value(std::string(HelperProtocol::kMaxNameLength + 1, 'x'))))})}}},
        {"treeNodes",
         {{"nodes", Value(platform::Array{Value(with(kValidNode, "m", Value(0x10000)))})}}},
        {"treeNodes", {{"nodes", Value(platform::Array{Value(with(kValidNode, "d", Value(-1)))})}}},
        {"treeNodes", {{"nodes", Value(platform::Array{Value(with(kValidNode, "t", Value(8)))})}}},
        {"treeNodes",
         {{"nodes", Value(platform::Array{Value(with(kValidNode, "n", Value(true)))})}}},
        {"comparisonDetails", without(kValidDetails, "lines")},
        {"comparisonDetails", without(kValidDetails, "sourceExists")},
        {"comparisonDetails", with(kValidDetails, "aclDifferent", Value("no"))},
        {"comparisonDetails",
         with(kValidDetails, "lines",
              Value(platform::Array{Value(platform::Array{Value("a"), Value("b")})}))},
        {"comparisonDetails",
         with(kValidDetails, "lines",
              Value(platform::Array{Value(platform::Array{Value("a"), Value("b"), Value(3)})}))},
        {"comparisonDetails",
         with(kValidDetails, "lines",
              Value(platform::Array(HelperProtocol::kMaxDetailLines + 1,
                                    Value(platform::Array{Value("a"), Value("b"), Value("c")}))))},
        {"comparisonDetails",
         with(kValidDetails, "xattrs", Value(platform::Array{Value("only one")}))},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(HelperProtocol::decode(payloadOf(c.kind, c.fields))) << c.kind;
    }
    // The accepted baseline: every message from everyKind, written by hand, decodes back to
    // itself.
    for (const HelperMessage& message : everyKind()) {
        auto decoded = HelperProtocol::decode(payloadOf(message.kind, message.fields));
        ASSERT_TRUE(decoded) << message.kind;
        EXPECT_EQ(*decoded, message);
    }
}

// A repeated key would let a message be checked with one value and acted on with another.
TEST(HelperProtocol, RepeatedKeysAreRefused) {
    // append keeps a key even when it is already present, as the size check below confirms, so the
    // payload really carries duplicates.
    auto repeating = [](const char* key, Value first, Value second) {
        Dictionary root;
        root.append("v", Value(HelperProtocol::kVersion));
        root.append("kind", Value("finished"));
        root.append("exitStatus", Value(0));
        root.append(key, std::move(first));
        root.append(key, std::move(second));
        return binaryPlist(Value(std::move(root)));
    };
    Data repeatedField = repeating("exitStatus", Value(1.5), Value(1.5));
    // The writer keeps what it is given, so the payload really holds the key three times.
    ASSERT_EQ(platform::PropertyList::parse(repeatedField)->asDictionary()->size(), 5u);
    EXPECT_FALSE(HelperProtocol::decode(repeatedField));
    EXPECT_FALSE(HelperProtocol::decode(repeating("kind", Value("start"), Value("finished"))));
    // Repeating v is refused even when each copy holds the same valid value.
    EXPECT_FALSE(HelperProtocol::decode(repeating("v", Value(1), Value(1))));
    // An unknown key may be carried along once, but not twice.
    EXPECT_FALSE(HelperProtocol::decode(repeating("extra", Value(1), Value(2))));
}

namespace {

using compare::ZRTreeItemsComparable;
using Outcome = runner::ComparisonTreeReader::Outcome;

// The messages of a tree as the window reads them: each encoded, checked against the size
// limit and decoded again.
std::vector<HelperMessage> treeMessages(const ZRTreeItemsComparable::Node& root) {
    // Each tree message is encoded and decoded as in a real transfer. Returning false for an empty
    // frame tells the writer that sending failed.
    std::vector<HelperMessage> messages;
    EXPECT_TRUE(runner::ComparisonTreeWriter::write(root, [&](const HelperMessage& message) {
        Data frame = HelperProtocol::encode(message);
        EXPECT_FALSE(frame.empty()) << "a tree message over the limit";
        auto decoded = HelperProtocol::decode(Data(frame.begin() + 4, frame.end()));
        EXPECT_TRUE(decoded) << message.kind;
        if (decoded) {
            messages.push_back(*decoded);
        }
        return !frame.empty();
    }));
    return messages;
}

// Stops at the first Damaged, so the outcome is that failure and not a later message's. With no
// messages the result stays NotTree.
Outcome readAll(runner::ComparisonTreeReader& reader, const std::vector<HelperMessage>& messages) {
    Outcome outcome = Outcome::NotTree;
    for (const HelperMessage& message : messages) {
        outcome = reader.accept(message);
        if (outcome == Outcome::Damaged) {
            break;
        }
    }
    return outcome;
}

// Every node as "relative path|mode|differences|type|expandable", in depth-first order.
std::vector<std::string> describe(const ZRTreeItemsComparable::Node& root) {
    std::vector<std::string> lines;
    // Children are pushed in reverse so the stack pops them in their own order, giving a
    // depth-first listing that two trees can be compared by, line by line.
    std::vector<ZRTreeItemsComparable::Node> pending{root};
    while (!pending.empty()) {
        auto node = pending.back();
        pending.pop_back();
        lines.push_back(node->relativePath() + "|" + std::to_string(node->displayMode()) + "|" +
                        std::to_string(node->differences()) + "|" +
                        std::to_string(static_cast<int>(node->itemType())) + "|" +
                        (node->isExpandable() ? "folder" : "leaf"));
        const auto& children = node->childList();
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            pending.push_back(*it);
        }
    }
    return lines;
}

// Adds a node under parent with the given mode and differences. Its path extends the parent's
// path, or /Volumes/Src when the parent has no path.
ZRTreeItemsComparable::Node child(const ZRTreeItemsComparable::Node& parent,
                                  const std::string& name, services::ItemType type,
                                  std::uint16_t mode, std::uint16_t differences = 0) {
    // As the engine names them: full paths below the volume, the volume as the disk name.
    const std::string base = parent->path() ? *parent->path() : std::string("/Volumes/Src");
    auto node =
        ZRTreeItemsComparable::initWithPath(base + "/" + name, parent, type, "/Volumes/Src");
    node->setDisplayMode(mode);
    node->setDifferences(differences);
    parent->addChild(node);
    return node;
}

Dictionary node(std::int64_t parent, std::string name) {
    return {{"p", Value(parent)},
            {"n", Value(std::move(name))},
            {"m", Value(1)},
            {"d", Value(0)},
            {"t", Value(0)}};
}

HelperMessage nodes(std::vector<Dictionary> list) {
    platform::Array array;
    for (auto& entry : list) {
        array.emplace_back(std::move(entry));
    }
    return {HelperProtocol::kTreeNodes, {{"nodes", Value(std::move(array))}}};
}

HelperMessage begin(std::int64_t count) {
    return {HelperProtocol::kTreeBegin, {{"count", Value(count)}}};
}

const HelperMessage kEnd{HelperProtocol::kTreeEnd, {}};

}  // namespace

// A tree far larger than one message crosses in several, and the window rebuilds the same
// nodes with the same relative paths.
TEST(ComparisonTreeMessages, LargeTreeRoundTripsInChunks) {
    using services::ItemType;
    auto root = ZRTreeItemsComparable::init();
    auto folder = child(root, "docs", ItemType::Directory, 4, 0x4);
    // 6000 children with 200-character names make the tree far larger than one message, so the
    // writer must send several treeNodes messages.
    for (int i = 0; i < 6000; ++i) {
        child(folder, std::string(200, 'a' + i % 26) + std::to_string(i), ItemType::Regular, 1);
    }
    auto deep = child(root, "deep", ItemType::Directory, 2);
    // A chain of 50 folders checks that depth survives the transfer while staying within the
    // reader's bound.
    for (int i = 0; i < 50; ++i) {
        deep = child(deep, "level" + std::to_string(i), ItemType::Directory, 2);
    }
    child(deep, "link", ItemType::SymbolicLink, 4, 0x1ff);
    child(root, "pipe", ItemType::Fifo, 1);

    const std::vector<HelperMessage> messages = treeMessages(root);
    ASSERT_GT(messages.size(), 4u);
    EXPECT_EQ(messages.front().kind, HelperProtocol::kTreeBegin);
    EXPECT_EQ(messages.back().kind, HelperProtocol::kTreeEnd);
    runner::ComparisonTreeReader reader;
    ASSERT_EQ(readAll(reader, messages), Outcome::Complete);
    EXPECT_EQ(describe(reader.tree()), describe(root));
    // Child 5 of docs gets 'a' + 5 % 26, which is 'f', so its name is 200 f's followed by 5.
    EXPECT_EQ(reader.tree()->childList()[0]->childList()[5]->relativePath(),
              "/docs/" + std::string(200, 'f') + "5");

    // An empty tree is a root alone.
    runner::ComparisonTreeReader emptyReader;
    // Even an empty tree is sent as a begin and an end, and the reader builds a root with no
    // children.
    ASSERT_EQ(readAll(emptyReader, treeMessages(ZRTreeItemsComparable::init())), Outcome::Complete);
    EXPECT_EQ(emptyReader.tree()->numberOfChilds(), 0u);
}

TEST(ComparisonTreeMessages, DamagedTreesAreRefused) {
    struct Case {
        const char* name;
        std::vector<HelperMessage> messages;
    };
    std::vector<Dictionary> chain;
    // kMaxTreeDepth + 1 nodes, each naming the one before it as its parent, so the chain goes one
    // level past the bound.
    for (std::size_t i = 0; i <= HelperProtocol::kMaxTreeDepth; ++i) {
        chain.push_back(node(static_cast<std::int64_t>(i), "d"));
    }
    const std::vector<Case> cases = {
        {"nodes before the begin", {nodes({node(0, "a")})}},
        {"end before the begin", {kEnd}},
        {"two begins", {begin(1), begin(1)}},
        {"parent not sent yet", {begin(2), nodes({node(0, "a"), node(2, "b")})}},
        {"parent is itself", {begin(1), nodes({node(1, "a")})}},
        {"more nodes than announced", {begin(1), nodes({node(0, "a"), node(0, "b")})}},
        {"fewer nodes than announced", {begin(3), nodes({node(0, "a")}), kEnd}},
        {"name with a slash", {begin(1), nodes({node(0, "a/b")})}},
        {"name that climbs", {begin(1), nodes({node(0, "..")})}},
        {"name that stays", {begin(1), nodes({node(0, ".")})}},
        {"name with a NUL", {begin(1), nodes({node(0, std::string("a\0b", 3))})}},
        {"deeper than the bound", {begin(static_cast<std::int64_t>(chain.size())), nodes(chain)}},
    };
    // A refused tree must also leave the reader idle and holding no partial tree.
    for (const Case& c : cases) {
        runner::ComparisonTreeReader reader;
        EXPECT_EQ(readAll(reader, c.messages), Outcome::Damaged) << c.name;
        EXPECT_FALSE(reader.receiving()) << c.name;
        EXPECT_EQ(reader.tree(), nullptr) << c.name;
    }
    // Other events are not the reader's.
    runner::ComparisonTreeReader reader;
    EXPECT_EQ(reader.accept({HelperProtocol::kStart, {}}), Outcome::NotTree);
}

TEST(ComparisonDetailsMessages, RecordsRoundTripAndDamagedOnesAreRefused) {
    runner::ComparisonDetails details;
    details.relativePath = "/docs/letter";
    details.sourcePath = "/Volumes/Src/docs/letter";
    details.destinationPath = "/Volumes/Dst/docs/letter";
    details.sourceExists = true;
    details.destinationExists = true;
    details.lines = {{runner::ComparisonDetails::kSizeKey, "5", "11"},
                     {runner::ComparisonDetails::kOwnerIdKey, "0", "4242"}};
    // Several names joined by a newline make one string that must survive the round trip
    // unchanged.
    details.extendedAttributes = std::make_pair("user.b\nuser.a", "?");
    details.aclDifferent = true;
    // Runs both with and without attribute names, since that pair is optional.
    for (bool withNames : {true, false}) {
        if (!withNames) {
            details.extendedAttributes.reset();
        }
        Data frame = HelperProtocol::encode(runner::RemoteDisplay::detailsEvent(details));
        auto decoded = HelperProtocol::decode(Data(frame.begin() + 4, frame.end()));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(runner::RemoteDisplay::detailsOf(*decoded), details);
    }

    // Absurdly long texts are cut so that the answer still fits in one message.
    details.sourcePath = std::string(HelperProtocol::kMaxMessageSize, 'p');
    details.extendedAttributes =
        std::make_pair(std::string(HelperProtocol::kMaxMessageSize, 'x'), std::string("?"));
    EXPECT_FALSE(HelperProtocol::encode(runner::RemoteDisplay::detailsEvent(details)).empty());

    // A record with none of its fields, or the detail fields sent under another kind, gives
    // nothing back.
    EXPECT_FALSE(runner::RemoteDisplay::detailsOf({HelperProtocol::kComparisonDetails, {}}));
    EXPECT_FALSE(runner::RemoteDisplay::detailsOf({HelperProtocol::kState, kValidDetails}));
}
