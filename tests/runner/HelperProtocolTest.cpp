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
#include "runner/HelperProtocol.h"

using platform::Data;
using platform::Dictionary;
using platform::Value;
using runner::HelperMessage;
using runner::HelperProtocol;
using Received = HelperProtocol::Received;

namespace {

struct Pipe {
    platform::UniqueFd read;
    platform::UniqueFd write;
};

Pipe makePipe(int readFlags = 0) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    Pipe pipe{platform::UniqueFd(fds[0]), platform::UniqueFd(fds[1])};
    if (readFlags != 0) {
        ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | readFlags);
    }
    return pipe;
}

void writeBytes(int fd, const Data& bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

Data lengthPrefix(std::uint32_t size) {
    return {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
            static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
}

Data framed(const Data& payload) {
    Data frame = lengthPrefix(static_cast<std::uint32_t>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

Data binaryPlist(const Value& root) {
    return *platform::PropertyList::serialize(root, platform::PropertyList::Format::Binary);
}

// A payload with the envelope and the given fields, written by hand rather than by encode.
Data payloadOf(std::string kind, Dictionary fields) {
    Dictionary root{{"v", Value(HelperProtocol::kVersion)}, {"kind", Value(std::move(kind))}};
    for (const auto& [key, value] : fields) {
        root.set(key, value);
    }
    return binaryPlist(Value(std::move(root)));
}

const Dictionary kValidState{{"step", Value(3)},
                             {"progress", Value(0.25)},
                             {"userCancels", Value(true)},
                             {"stopTimer", Value(false)},
                             {"exitStatus", Value(0)}};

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
    };
}

}  // namespace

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
    for (int readFlags : {0, O_NONBLOCK}) {
        Pipe pipe = makePipe(readFlags);
        Data frame = HelperProtocol::encode(small);
        std::thread writer([&] {
            std::size_t done = 0;
            for (std::size_t cut : {std::size_t{2}, std::size_t{5}, frame.size()}) {
                EXPECT_EQ(::write(pipe.write.get(), frame.data() + done, cut - done),
                          static_cast<ssize_t>(cut - done));
                done = cut;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            EXPECT_TRUE(HelperProtocol::send(pipe.write.get(), large));
            pipe.write.reset();
        });
        HelperMessage first, second, none;
        EXPECT_EQ(HelperProtocol::receive(pipe.read.get(), &first), Received::Message);
        EXPECT_EQ(HelperProtocol::receive(pipe.read.get(), &second), Received::Message);
        if (HasFailure()) {
            pipe.read.reset();  // unblocks the writer
        }
        writer.join();
        EXPECT_EQ(HelperProtocol::receive(pipe.read.get(), &none), Received::End);
        EXPECT_EQ(first, small) << readFlags;
        EXPECT_EQ(second, large) << readFlags;
    }
}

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
    ASSERT_EQ(::signal(SIGPIPE, SIG_DFL), SIG_DFL);
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    Pipe pipe = makePipe();
    pipe.read.reset();
    EXPECT_FALSE(HelperProtocol::send(pipe.write.get(), {HelperProtocol::kStart, {}}));
    sigset_t after, pending;
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    sigpending(&pending);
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
    EXPECT_EQ(HelperProtocol::receive(-1, nullptr), Received::Damaged);
}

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
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(HelperProtocol::decode(payloadOf(c.kind, c.fields))) << c.kind;
    }
    for (const HelperMessage& message : everyKind()) {
        auto decoded = HelperProtocol::decode(payloadOf(message.kind, message.fields));
        ASSERT_TRUE(decoded) << message.kind;
        EXPECT_EQ(*decoded, message);
    }
}

// A repeated key would let a message be checked with one value and acted on with another.
TEST(HelperProtocol, RepeatedKeysAreRefused) {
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
    EXPECT_FALSE(HelperProtocol::decode(repeating("v", Value(1), Value(1))));
    EXPECT_FALSE(HelperProtocol::decode(repeating("extra", Value(1), Value(2))));
}
