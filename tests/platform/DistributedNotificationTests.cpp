/*
 * Tests a notification center that carries a name and a string object between processes through a
 * per-user folder of Unix socket files, where each listener from addObserver owns one socket
 * reported by socketPath(). Each test builds a center on a scratch folder, adds observers, posts,
 * and checks two things: the count postNotificationName returns, which is the number of listeners
 * reached, and what the observer callbacks received. The cross-process tests fork, use pipes to
 * order the child against the parent, and read the child's exit status as its result. The other
 * tests check that the center refuses folders not owned by the user alone, does not follow links,
 * removes stale sockets and rejects bad names or objects.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/DistributedNotificationCenter.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::DistributedNotificationCenter;

namespace {

constexpr const char* kName = "kOslErrorNotificationOpenFile";

// What a listener received, waited for across threads.
struct Inbox {
    // Guards objects, because observer callbacks add to it on whatever thread delivers them while
    // the test thread reads it after waitFor.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> objects;

    void add(const std::string& object) {
        std::lock_guard lock(mutex);
        objects.push_back(object);
        arrived.notify_all();
    }
    // Uses the predicate form, so it returns true at once if count objects are already in and a
    // delivery that lands before the wait is not missed; it returns false once timeout passes with
    // fewer.
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, timeout, [&] { return objects.size() >= count; });
    }
};

// Waits up to timeout for fd to become readable and then consumes one byte. It returns false on
// timeout, on a poll error, or when the writer closed without writing, because read then returns
// 0.
bool readByte(int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    char c;
    return ::poll(&p, 1, static_cast<int>(timeout.count())) == 1 && ::read(fd, &c, 1) == 1;
}

// Blocks until the child ends. A child killed by a signal yields -1, which no test expects, so a
// crash fails the comparison.
int exitCodeOf(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The child inherits center from before the fork and posts only after the parent has added its
// observer and written to go. Without that gate the post could run before any listener exists and
// reach none.
TEST(DistributedNotification, PostedByOneProcessReceivedByAnother) {
    testsupport::ScratchFolder base;
    DistributedNotificationCenter center(base / "notes", ::geteuid());
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t poster = ::fork();
    ASSERT_GE(poster, 0);
    if (poster == 0) {
        ::close(go[1]);
        // Exit code 100 marks a child that never got the go byte, which keeps it apart from any
        // post count.
        if (!readByte(go[0], 5000ms)) {
            ::_exit(100);
        }
        ::_exit(center.postNotificationName(kName, "/home/u/report.osl4errors"));
    }
    ::close(go[0]);

    Inbox inbox;
    Inbox otherNames;
    auto listener = center.addObserver(kName, [&](auto&, auto& object) { inbox.add(object); });
    ASSERT_NE(listener, nullptr);
    // Registers a second name on the same listener; a post of kName must not reach this callback.
    listener->observe("someOtherName", [&](auto&, auto& object) { otherNames.add(object); });
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    ::close(go[1]);

    EXPECT_EQ(exitCodeOf(poster), 1);  // one listener reached
    // Delivery is asynchronous to the test thread, so the test waits for the callback instead of
    // reading inbox at once.
    ASSERT_TRUE(inbox.waitFor(1, 5s));
    EXPECT_EQ(inbox.objects, std::vector<std::string>{"/home/u/report.osl4errors"});
    EXPECT_TRUE(otherNames.objects.empty());
}

TEST(DistributedNotification, RootReachesTheListenerOfAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to drop to another user";
    }
    constexpr uid_t kUser = 65534;
    constexpr gid_t kGroup = 65534;
    testsupport::ScratchFolder base;
    // Mode 0711 lets the dropped user pass through base to reach folder without being able to list
    // base.
    ASSERT_EQ(::chmod(base.path().c_str(), 0711), 0);
    fs::path folder = base / "notes";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // The folder is 0700 and owned by kUser, so it meets the center's ownership check for that
    // user.
    ASSERT_EQ(::chown(folder.c_str(), kUser, kGroup), 0);

    int ready[2], received[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(received), 0);
    pid_t listenerProcess = ::fork();
    ASSERT_GE(listenerProcess, 0);
    if (listenerProcess == 0) {
        ::close(ready[0]);
        ::close(received[0]);
        // Groups are cleared and the gid is set before the uid, because once the uid is dropped
        // the process can no longer change its groups. Exit codes 10 to 13 say which child step
        // failed.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kGroup, kGroup, kGroup) != 0 ||
            ::setresuid(kUser, kUser, kUser) != 0) {
            ::_exit(10);
        }
        // Built after the drop, so the listener's socket is created as kUser.
        DistributedNotificationCenter own(folder, kUser);
        Inbox inbox;
        auto listener = own.addObserver(kName, [&](auto&, auto& object) { inbox.add(object); });
        // The ready byte tells the parent the socket exists before it posts.
        if (!listener || ::write(ready[1], "r", 1) != 1) {
            ::_exit(11);
        }
        if (!inbox.waitFor(1, 5s)) {
            ::_exit(12);
        }
        // Sends the received object back as raw bytes; the child exits 0 only if every byte was
        // written.
        std::string object = inbox.objects.front();
        ::_exit(::write(received[1], object.data(), object.size()) ==
                        static_cast<ssize_t>(object.size())
                    ? 0
                    : 13);
    }
    ::close(ready[1]);
    ::close(received[1]);
    ASSERT_TRUE(readByte(ready[0], 5000ms));

    // The parent, still root, posts into kUser's folder; a count of 1 shows root reached another
    // user's listener.
    DistributedNotificationCenter toUser(folder, kUser);
    EXPECT_EQ(toUser.postNotificationName(kName, "/home/nobody/LatestErrors.osl4errors"), 1);
    EXPECT_EQ(exitCodeOf(listenerProcess), 0);
    char text[256] = {};
    // Reads at most 255 bytes, and a non-positive n builds an empty string, so a failed read fails
    // the comparison.
    ssize_t n = ::read(received[0], text, sizeof text - 1);
    EXPECT_EQ(std::string(text, n > 0 ? n : 0), "/home/nobody/LatestErrors.osl4errors");
    ::close(ready[0]);
    ::close(received[0]);
}

TEST(DistributedNotification, FoldersThatAreNotTheUsersOwnAreRefused) {
    testsupport::ScratchFolder base;
    uid_t me = ::geteuid();
    // A folder someone else could write into neither listens nor gets posted to.
    fs::path open = base / "open";
    // chmod repeats the mode because mkdir's mode is reduced by the umask, and the folder must
    // really be writable by others.
    ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    EXPECT_EQ(DistributedNotificationCenter(open, me).postNotificationName(kName, "x"), 0);

    // The user's name on a folder of another user does not make it theirs.
    EXPECT_EQ(DistributedNotificationCenter(fs::path(base.path()), me + 1).addObserver(kName, {}),
              nullptr);

    // A link in place of the folder is not followed.
    fs::path real = base / "real";
    // The listener here stays alive through the link checks, so a zero count at 165 cannot come
    // from an empty folder.
    DistributedNotificationCenter realCenter(real, me);
    Inbox inbox;
    auto listener = realCenter.addObserver(kName, [&](auto&, auto& o) { inbox.add(o); });
    ASSERT_NE(listener, nullptr);
    fs::create_directory_symlink(real, base / "link");
    EXPECT_EQ(DistributedNotificationCenter(base / "link", me).postNotificationName(kName, "x"), 0);
    // Posting by the real path reaches the listener, and inbox then holds only "y", which proves
    // "x" sent through the link never arrived.
    EXPECT_EQ(realCenter.postNotificationName(kName, "y"), 1);
    ASSERT_TRUE(inbox.waitFor(1, 5s));
    EXPECT_EQ(inbox.objects, std::vector<std::string>{"y"});
}

TEST(DistributedNotification, LinksPlantedInTheFolderAreNotFollowed) {
    testsupport::ScratchFolder base;
    uid_t me = ::geteuid();
    DistributedNotificationCenter elsewhere(base / "elsewhere", me);
    Inbox inbox;
    auto victim = elsewhere.addObserver(kName, [&](auto&, auto& o) { inbox.add(o); });
    ASSERT_NE(victim, nullptr);

    fs::path folder = base / "notes";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // The notes folder holds only a link to a live listener's socket, so any delivery would have
    // to go through the link.
    fs::create_symlink(victim->socketPath(), folder / "planted.sock");
    EXPECT_EQ(DistributedNotificationCenter(folder, me).postNotificationName(kName, "x"), 0);
    // Nothing is expected, so a short wait is enough.
    EXPECT_FALSE(inbox.waitFor(1, 200ms));
}

TEST(DistributedNotification, SocketsOfVanishedListenersAreRemovedAndBadInputReachesNobody) {
    testsupport::ScratchFolder base;
    DistributedNotificationCenter center(base / "notes", ::geteuid());
    std::filesystem::path stale;
    {
        // An empty callback is accepted, and the listener is destroyed at the end of this block,
        // leaving its path free.
        auto listener = center.addObserver(kName, {});
        ASSERT_NE(listener, nullptr);
        stale = listener->socketPath();
    }
    // A listener that died without removing its socket leaves an unbound socket file.
    int s = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, stale.c_str());
    // Binding and then closing recreates a socket file at the old path with nobody receiving on
    // it.
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(s);
    // symlink_status checks the entry itself without following it.
    ASSERT_TRUE(fs::exists(fs::symlink_status(stale)));
    // The post reaches no one and deletes the stale socket file, as the next check confirms.
    EXPECT_EQ(center.postNotificationName(kName, "x"), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(stale)));

    Inbox inbox;
    auto listener = center.addObserver(kName, [&](auto&, auto& o) { inbox.add(o); });
    ASSERT_NE(listener, nullptr);
    // The name is 8 bytes with an embedded NUL and is refused with count 0; an object of 71680
    // bytes is refused as well.
    EXPECT_EQ(center.postNotificationName(std::string("bad\0name", 8), "x"), 0);
    EXPECT_EQ(center.postNotificationName(kName, std::string(70 * 1024, 'a')), 0);
    // An empty object is valid and reaches the one live listener.
    EXPECT_EQ(center.postNotificationName(kName, ""), 1);
    ASSERT_TRUE(inbox.waitFor(1, 5s));
    // Only "" arrived, so neither refused post delivered anything.
    EXPECT_EQ(inbox.objects, std::vector<std::string>{""});
}

TEST(DistributedNotification, DefaultFolderIsPerUser) {
    // Folders for different uids differ, and each contains the uid in decimal.
    auto a = DistributedNotificationCenter::defaultFolderForUser(1000);
    auto b = DistributedNotificationCenter::defaultFolderForUser(1001);
    EXPECT_NE(a, b);
    EXPECT_NE(a.string().find("1000"), std::string::npos);
}
