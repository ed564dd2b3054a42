/*
 * Builds a throwaway desktop for end-to-end tests, for a root process only. It enters a private
 * mount namespace and adds a test user through bind-mounted copies of /etc/passwd and /etc/group.
 * It then lays tmpfs mounts over the polkit and D-Bus folders and starts a system bus, polkitd
 * with chosen rules, and either weston or Xvfb running as that user. Every public entry first
 * calls prepare(), which does the one-time setup and refuses after stop(). Each mount is recorded
 * in _mounts and each process is kept in a member or in _programs. stop() ends the user's
 * programs, the daemons in reverse start order, leftover user processes and the mounts, and can
 * run only once.
 */
#include "support/DesktopSandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "support/MountNamespace.h"

namespace testsupport {

namespace {

using std::chrono::milliseconds;

// The fixed environment for processes started as root: this PATH and LANG=C, with nothing
// inherited from the test process.
const char* const kRootPath = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
const char* const kRunDbus = "/run/dbus";
const char* const kBusServices = "/usr/share/dbus-1/system-services";
const char* const kPolkitActions = "/usr/share/polkit-1/actions";
const char* const kPolkitRules = "/etc/polkit-1/rules.d";
// The single rules file that authorize() writes, or removes for default behaviour, in the private
// rules folder.
const char* const kRulesFile = "/etc/polkit-1/rules.d/10-ostrel-sandbox.rules";
const char* const kX11Sockets = "/tmp/.X11-unix";

// Reads errno, so it must be called right after the call that failed, before anything else can
// change errno.
std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isExecutable(const std::string& path) {
    return ::access(path.c_str(), X_OK) == 0;
}

// Returns the first path glob sorts for the pattern, or an empty string when nothing matches or
// glob fails. The glob result is freed in both cases.
std::string firstMatch(const std::string& pattern) {
    glob_t found{};
    std::string first;
    if (::glob(pattern.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
        first = found.gl_pathv[0];
    }
    ::globfree(&found);
    return first;
}

// Tries the multiarch layout under /usr/lib/<arch>/qt6 first, then /usr/lib and /usr/lib64 and the
// like.
std::string qtPlatformPlugin(const std::string& name) {
    std::string found = firstMatch("/usr/lib/*/qt6/plugins/platforms/" + name);
    return found.empty() ? firstMatch("/usr/lib*/qt6/plugins/platforms/" + name) : found;
}

// Returns the first of the usual polkitd locations that is executable, or an empty string, which
// the callers take as polkitd being missing.
std::string polkitdPath() {
    for (const char* path :
         {"/usr/lib/polkit-1/polkitd", "/usr/libexec/polkitd", "/usr/libexec/polkit-1/polkitd"}) {
        if (isExecutable(path)) {
            return path;
        }
    }
    return {};
}

// The inner scope closes the stream before chmod, so the mode is set on the finished file,
// whatever the umask gave it when it was created.
bool writeFile(const std::string& path, const std::string& text, mode_t mode) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            return false;
        }
    }
    return ::chmod(path.c_str(), mode) == 0;
}

// Escapes &, <, > and " so that a path can be placed inside the text of a polkit policy's XML
// element.
std::string xmlEscaped(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// Makes a double-quoted JavaScript string literal for the rules file, escaping quotes and
// backslashes. For example, a"b becomes "a\"b".
std::string jsString(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

// A fresh MIT-MAGIC-COOKIE-1 (16 random bytes) in hexadecimal, as xauth takes it; empty when
// no randomness could be read.
std::string randomCookie() {
    unsigned char bytes[16];
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    const ssize_t n = ::read(fd, bytes, sizeof bytes);
    ::close(fd);
    // A short read counts as failure rather than yielding a shorter cookie.
    if (n != static_cast<ssize_t>(sizeof bytes)) {
        return {};
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes) {
        // High nibble first, so the byte 0xa7 becomes "a7", and the 16 bytes give 32 hex digits.
        hex += digits[byte >> 4];
        hex += digits[byte & 0xf];
    }
    return hex;
}

// True when a server listens on the Unix socket at `path` (a connection is made and dropped).
bool acceptsConnections(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminating NUL must fit in sun_path; a longer path can't be addressed and
    // counts as not listening.
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// The tail of a log, for a failure message.
std::string tail(const std::string& text, std::size_t size = 1500) {
    // For example, a 2000-character log gives "..." followed by its last 1500 characters, and a
    // shorter log is returned whole.
    return text.size() <= size ? text : "..." + text.substr(text.size() - size);
}

}  // namespace

DesktopSandbox::DesktopSandbox() : DesktopSandbox(Options()) {}

DesktopSandbox::DesktopSandbox(Options options) : _options(std::move(options)) {}

// Tearing down is always tried, so a test that fails midway still unmounts and ends what it
// started.
DesktopSandbox::~DesktopSandbox() {
    stop();
}

// By plain reads: a file of /proc whose process ends while it is read fails with ESRCH, which
// the standard streams turn into an exception.
std::string DesktopSandbox::readFile(const std::string& path) {
    // Returns whatever was read before an error or end of file, and an empty string when the file
    // can't be opened. Reads interrupted by a signal are retried.
    std::string text;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// The stat line is "pid (name) state ...", and a name may itself contain ")", so the last ")"
// marks the end of the name. For example, "42 (a) b) Z 1" is a zombie. A process whose file can't
// be read at all also counts as ended.
bool DesktopSandbox::hasEnded(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t nameEnd = stat.rfind(')');
    return nameEnd == std::string::npos || stat.compare(nameEnd, 4, ") Z ") == 0;
}

// Checks everything the sandbox needs for the chosen session before any change is made. It returns
// the reasons joined by "; ", for example "not root; no /usr/bin/Xvfb", and an empty string when
// nothing is missing.
std::string DesktopSandbox::missingComponents(Session session) {
    std::vector<std::string> missing;
    if (::geteuid() != 0) {
        missing.push_back("not root");
    }
    std::vector<const char*> programs = {"/usr/bin/dbus-daemon", "/usr/bin/dbus-send",
                                         "/usr/bin/pkexec"};
    if (session == Session::Wayland) {
        programs.push_back("/usr/bin/weston");
    } else {
        programs.insert(programs.end(), {"/usr/bin/Xvfb", "/usr/bin/xauth"});
    }
    for (const char* program : programs) {
        if (!isExecutable(program)) {
            missing.push_back(std::string("no ") + program);
        }
    }
    if (polkitdPath().empty()) {
        missing.push_back("no polkitd (package polkitd)");
    }
    struct stat st {};
    // pkexec only works as a set-user-id program owned by root.
    if (::stat("/usr/bin/pkexec", &st) == 0 && (st.st_uid != 0 || !(st.st_mode & S_ISUID))) {
        missing.push_back("/usr/bin/pkexec is not set-user-id root");
    }
    if (session == Session::Wayland) {
        if (firstMatch("/usr/lib/*/libweston-*/headless-backend.so").empty() &&
            firstMatch("/usr/lib*/libweston-*/headless-backend.so").empty()) {
            missing.push_back("no headless back end for weston");
        }
        if (qtPlatformPlugin("libqwayland-generic.so").empty()) {
            missing.push_back("no wayland platform plug-in for Qt (package qt6-wayland)");
        }
    } else if (qtPlatformPlugin("libqxcb.so").empty()) {
        missing.push_back("no xcb platform plug-in for Qt (package libqt6gui6)");
    }
    for (const char* account : {"polkitd", "messagebus"}) {
        if (::getpwnam(account) == nullptr) {
            missing.push_back(std::string("no system account ") + account);
        }
    }
    for (const char* folder : {kPolkitActions, kPolkitRules}) {
        if (!isFolder(folder)) {
            missing.push_back(std::string("no folder ") + folder);
        }
    }
    std::string text;
    for (const auto& reason : missing) {
        text += (text.empty() ? "" : "; ") + reason;
    }
    return text;
}

// Returns the policy with the text of the exec.path annotation replaced by the XML-escaped
// program. For example, ">/old</annotate>" becomes ">/new</annotate>", and the text before and
// after is kept. It returns an empty string when there is no such annotation, or when its closing
// tag doesn't follow the opening tag.
std::string DesktopSandbox::policyRunning(const std::string& policyText,
                                          const std::string& program) {
    const std::string key = "key=\"org.freedesktop.policykit.exec.path\"";
    const std::size_t at = policyText.find(key);
    if (at == std::string::npos) {
        return {};
    }
    // The key sits inside the opening tag, so the first ">" after it ends that tag and starts the
    // annotation's text.
    const std::size_t open = policyText.find('>', at);
    const std::size_t close = policyText.find("</annotate>", at);
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return {};
    }
    return policyText.substr(0, open + 1) + xmlEscaped(program) + policyText.substr(close);
}

// Does the one-time setup and returns an empty string or the reason it failed. It is repeatable
// once it has succeeded and refused once the sandbox is stopped. The namespace is entered first so
// that every later mount stays invisible to the rest of the machine.
std::string DesktopSandbox::prepare() {
    if (_stopped) {
        return "the sandbox was stopped";
    }
    if (_prepared) {
        return {};
    }
    if (::geteuid() != 0) {
        return "needs root";
    }
    std::string why;
    if (!enterPrivateMountNamespace(&why)) {
        return "no private mount namespace: " + why;
    }
    const std::string& name = _options.userName;
    // The test user's name and ids must be free on the host, or the account copies would hold two
    // entries for them.
    if (::getpwnam(name.c_str()) || ::getpwuid(uid()) || ::getgrnam(name.c_str()) ||
        ::getgrgid(gid())) {
        return "the test user " + name + " or its id " + std::to_string(uid()) +
               " is taken already";
    }
    // Processes orphaned in the sandbox come to the test program, which reaps them at once in
    // stop(): an init may take seconds (or, in some containers, forever).
    if (::prctl(PR_GET_CHILD_SUBREAPER, &_wasSubreaper) != 0 ||
        ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        return errnoText("becoming a subreaper");
    }
    _subreaper = true;
    _scratch = std::make_unique<ScratchFolder>();
    if (_scratch->path().empty()) {
        return errnoText("making the scratch folder");
    }
    _root = _scratch->path();
    // The user reaches its home and runtime folders through the scratch folder.
    if (::chmod(_root.c_str(), 0755) != 0) {
        return errnoText("chmod " + _root);
    }
    // Both folders belong to the test user and are closed to everyone else.
    for (const std::string& folder : {home(), runtimeFolder()}) {
        if (::mkdir(folder.c_str(), 0700) != 0 || ::chown(folder.c_str(), uid(), gid()) != 0) {
            return errnoText("making " + folder);
        }
    }
    if (::mkdir((_root + "/logs").c_str(), 0755) != 0) {
        return errnoText("making the logs folder");
    }

    // The user exists only in private copies of the account and group files.
    std::string passwd = readFile("/etc/passwd");
    std::string group = readFile("/etc/group");
    // A file without a final newline would join the added line onto its last entry.
    for (std::string* text : {&passwd, &group}) {
        if (!text->empty() && text->back() != '\n') {
            *text += '\n';
        }
    }
    // For example, the line "name:x:uid:gid:Ostrel desktop test:<home>:/bin/sh", where the group
    // line gives the user's group id the same name.
    passwd += name + ":x:" + std::to_string(uid()) + ':' + std::to_string(gid()) +
              ":Ostrel desktop test:" + home() + ":/bin/sh\n";
    group += name + ":x:" + std::to_string(gid()) + ":\n";
    const std::string passwdCopy = _root + "/passwd";
    const std::string groupCopy = _root + "/group";
    if (!writeFile(passwdCopy, passwd, 0644) || !writeFile(groupCopy, group, 0644)) {
        return "writing the account files failed";
    }
    // The bind mounts exist only in this mount namespace, so the host's files are never written.
    for (auto [copy, target] : {std::pair<std::string, std::string>{passwdCopy, "/etc/passwd"},
                                std::pair<std::string, std::string>{groupCopy, "/etc/group"}}) {
        std::string failed = bind(target, copy);
        if (!failed.empty()) {
            return failed;
        }
    }
    // Set only once every step has succeeded, so the other entries that call prepare() fail too
    // after a partial setup.
    _prepared = true;
    return {};
}

std::string DesktopSandbox::mountTmpfs(const std::string& target, const std::string& options) {
    std::string failed = prepare();
    return failed.empty() ? tmpfsOver(target, options) : failed;
}

std::string DesktopSandbox::bindOver(const std::string& target, const std::string& replacement) {
    std::string failed = prepare();
    return failed.empty() ? bind(target, replacement) : failed;
}

// The tmpfs is mounted without set-user-id or device files and is recorded, so stop() unmounts it.
std::string DesktopSandbox::tmpfsOver(const std::string& target, const std::string& options) {
    if (::mount("ostrel-sandbox", target.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
        0) {
        return errnoText("mounting a tmpfs over " + target);
    }
    _mounts.push_back(target);
    return {};
}

std::string DesktopSandbox::bind(const std::string& target, const std::string& replacement) {
    if (::mount(replacement.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return errnoText("binding " + replacement + " over " + target);
    }
    _mounts.push_back(target);
    return {};
}

// Log names are numbered in start order, from 1: for example "<root>/logs/1-dbus-daemon", then
// "2-polkitd".
std::string DesktopSandbox::outputBase(const std::string& name) {
    return _root + "/logs/" + std::to_string(++_outputs) + '-' + name;
}

// Only a plain file name is accepted, so a policy can't be written outside the actions folder.
std::string DesktopSandbox::installPolicy(const std::string& fileName,
                                          const std::string& policyText) {
    std::string failed = prepare();
    if (!failed.empty()) {
        return failed;
    }
    if (fileName.empty() || fileName.find('/') != std::string::npos) {
        return "bad policy file name " + fileName;
    }
    // On first use, an empty tmpfs hides the system's own actions, so polkit sees only the
    // policies installed here.
    if (!_actionsMounted) {
        failed = tmpfsOver(kPolkitActions, "mode=0755,size=1m");
        if (!failed.empty()) {
            return failed;
        }
        _actionsMounted = true;
    }
    const std::string path = std::string(kPolkitActions) + '/' + fileName;
    return writeFile(path, policyText, 0644) ? std::string() : "writing " + path + " failed";
}

// The choice is stored even if writing fails, and startPolkit() uses it when no rules have been
// written yet. Grant and Deny write one rule that answers YES or NO for the configured action id
// and user, and other requests fall back to the policies' defaults.
std::string DesktopSandbox::authorize(Authorization authorization) {
    _authorization = authorization;
    if (authorization == Authorization::Defaults) {
        return writeRules("");
    }
    // No subject.active or subject.local: without a logind session every subject is inactive
    // and remote to polkit.
    const std::string result = authorization == Authorization::Grant ? "YES" : "NO";
    return writeRules(
        "polkit.addRule(function(action, subject) {\n"
        "    if (action.id == " +
        jsString(_options.actionId) + " && subject.user == " + jsString(_options.userName) +
        ") {\n        return polkit.Result." + result + ";\n    }\n});\n");
}

// An empty text removes the rules file. The rules folder is mounted once, owned by polkitd's user
// id and by group 0, with mode 0700.
std::string DesktopSandbox::writeRules(const std::string& rulesText) {
    std::string failed = prepare();
    if (!failed.empty()) {
        return failed;
    }
    if (!_rulesMounted) {
        // polkitd reads its rules as its own user, and the folder is private to it.
        const passwd* daemon = ::getpwnam("polkitd");
        if (daemon == nullptr) {
            return "no system account polkitd";
        }
        failed = tmpfsOver(kPolkitRules,
                           "mode=0700,size=1m,uid=" + std::to_string(daemon->pw_uid) + ",gid=0");
        if (!failed.empty()) {
            return failed;
        }
        _rulesMounted = true;
    }
    // Marked before the write, so startPolkit() won't write the rules again over the caller's own.
    _rulesWritten = true;
    if (rulesText.empty()) {
        ::unlink(kRulesFile);
    } else if (!writeFile(kRulesFile, rulesText, 0644)) {
        return std::string("writing ") + kRulesFile + " failed";
    }
    // polkitd reloads changed rules by itself, but only some time later: a restart makes the
    // change certain by the time this returns.
    if (_polkit) {
        _polkit->stop();
        _polkit.reset();
        return startPolkitProcess();
    }
    return {};
}

// Starts the bus only once; later calls return at once. A /run/dbus made here is recorded so that
// stop() removes it again.
std::string DesktopSandbox::startSystemBus() {
    std::string failed = prepare();
    if (!failed.empty() || _bus) {
        return failed;
    }
    if (!isFolder(kRunDbus)) {
        if (::mkdir(kRunDbus, 0755) != 0) {
            return errnoText(std::string("making ") + kRunDbus);
        }
        _createdRunDbus = kRunDbus;
    }
    // The tmpfs gives the bus its own socket folder. The empty service folder means the bus finds
    // no system services to activate.
    failed = tmpfsOver(kRunDbus, "mode=0755,size=1m");
    if (failed.empty() && isFolder(kBusServices)) {
        failed = tmpfsOver(kBusServices, "mode=0755,size=64k");
    }
    if (!failed.empty()) {
        return failed;
    }
    // --print-address=1 makes the daemon write its address to standard output, which the readiness
    // check below looks for.
    _bus = SandboxProcess::start(
        {"/usr/bin/dbus-daemon", "--system", "--nofork", "--nopidfile", "--print-address=1"},
        {kRootPath, "LANG=C"}, {}, "/", outputBase("dbus-daemon"));
    if (!_bus) {
        return "dbus-daemon could not be started";
    }
    // Ready once the address has been printed and the socket file exists. waitUntil also takes the
    // process's running state as a second condition.
    auto listening = [&] {
        struct stat st {};
        return _bus->output().find("unix:") != std::string::npos &&
               ::stat("/run/dbus/system_bus_socket", &st) == 0 && S_ISSOCK(st.st_mode);
    };
    if (!waitUntil(
            listening, [&] { return _bus->running(); }, milliseconds(10000))) {
        return "the system bus did not start: " + tail(busLog());
    }
    return {};
}

// Asks the bus, as root, whether org.freedesktop.PolicyKit1 has an owner, and takes "boolean true"
// in the reply as yes. A timeout or a failing exit counts as no.
bool DesktopSandbox::polkitOwnsItsName() {
    SandboxOutcome asked =
        runAsRoot({"/usr/bin/dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.DBus",
                   "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                   "string:org.freedesktop.PolicyKit1"},
                  milliseconds(3000));
    return asked.exited && asked.status == 0 &&
           asked.output.find("boolean true") != std::string::npos;
}

// Ready only once polkitd owns its bus name, since before that pkexec could not reach it.
std::string DesktopSandbox::startPolkitProcess() {
    // polkitd starts as root and takes its own account; its debug output goes to its log.
    _polkit = SandboxProcess::start({polkitdPath()}, {kRootPath, "LANG=C"}, {}, "/",
                                    outputBase("polkitd"));
    if (!_polkit) {
        return "polkitd could not be started";
    }
    if (!waitUntil([&] { return polkitOwnsItsName(); }, [&] { return _polkit->running(); },
                   milliseconds(15000))) {
        return "polkitd did not take its name on the bus: " + tail(polkitLog());
    }
    return {};
}

// Needs the system bus, and does nothing more if polkitd is already running. Rules are written
// first if none exist yet, so polkitd reads them at its start.
std::string DesktopSandbox::startPolkit() {
    std::string failed = startSystemBus();
    if (!failed.empty() || _polkit) {
        return failed;
    }
    if (!_rulesWritten) {
        failed = authorize(_authorization);
        if (!failed.empty()) {
            return failed;
        }
    }
    if (polkitdPath().empty()) {
        return "no polkitd";
    }
    return startPolkitProcess();
}

// Starts weston once, as the test user, with a headless back end and its socket in the user's
// runtime folder under waylandDisplay().
std::string DesktopSandbox::startCompositor() {
    std::string failed = prepare();
    if (!failed.empty() || _compositor) {
        return failed;
    }
    const std::vector<std::string> environment = {
        "HOME=" + home(),        "USER=" + userName(),
        "LOGNAME=" + userName(), "PATH=/usr/local/bin:/usr/bin:/bin",
        "LANG=C.UTF-8",          "XDG_RUNTIME_DIR=" + runtimeFolder()};
    _compositor =
        SandboxProcess::start({"/usr/bin/weston", "--backend=headless-backend.so",
                               "--socket=" + waylandDisplay(), "--no-config", "--idle-time=0"},
                              environment, {uid(), gid()}, home(), outputBase("weston"));
    if (!_compositor) {
        return "weston could not be started";
    }
    const std::string socket = runtimeFolder() + '/' + waylandDisplay();
    auto listening = [&] {
        struct stat st {};
        return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    };
    if (!waitUntil(
            listening, [&] { return _compositor->running(); }, milliseconds(15000))) {
        // A compositor that never listened is not one a later call may take as started.
        const std::string why = "weston did not open its socket: " + tail(compositorLog());
        _compositor->stop();
        _compositor.reset();
        return why;
    }
    return {};
}

// Runs xauth as the test user, so the authority file is the user's own. "source -" reads the add
// command from standard input.
std::string DesktopSandbox::addCookieAsUser(const std::string& file, const std::string& display,
                                            const std::string& cookie) {
    // Through xauth's standard input: on its command line the cookie would be in the process
    // table for every user to read.
    SandboxProcess* xauth =
        startAsUser({"/usr/bin/xauth", "-q", "-f", file, "source", "-"}, x11Environment(), true);
    if (xauth == nullptr) {
        return "xauth could not be started";
    }
    const bool written =
        xauth->writeInput("add " + display + " MIT-MAGIC-COOKIE-1 " + cookie + "\n");
    xauth->closeInput();
    const SandboxOutcome outcome = xauth->wait(milliseconds(10000));
    xauth->stop(milliseconds(500));
    // The finished xauth is dropped from _programs so that stop() doesn't stop it again.
    std::erase_if(_programs, [&](const auto& p) { return p.get() == xauth; });
    if (!written || !outcome.exited || outcome.status != 0) {
        return "xauth could not add the cookie to " + file + ": " + outcome.describe();
    }
    return {};
}

// Starts Xvfb once, as the test user, and stores its display only once clients can connect with
// the cookie.
std::string DesktopSandbox::startXServer() {
    std::string failed = prepare();
    if (!failed.empty() || _xServer) {
        return failed;
    }
    // The folder where every X server of the machine puts its socket, root's and sticky as the
    // system makes it at boot; a server run by a user would make it its own.
    if (!isFolder(kX11Sockets) &&
        (::mkdir(kX11Sockets, 01777) != 0 || ::chmod(kX11Sockets, 01777) != 0)) {
        return errnoText(std::string("making ") + kX11Sockets);
    }
    // One cookie serves both the server's authority file and the user's XAUTHORITY, so the user's
    // clients are admitted.
    const std::string cookie = randomCookie();
    if (cookie.empty()) {
        return "no random cookie";
    }
    // The server admits every cookie of its authority file whatever display an entry names,
    // and its display is known only once it has picked one: the entry's display is a
    // placeholder. The file is the user's, in its private runtime folder.
    const std::string serverAuthority = runtimeFolder() + "/xserver.auth";
    failed = addCookieAsUser(serverAuthority, ":0", cookie);
    if (!failed.empty()) {
        return failed;
    }
    // -displayfd: the server takes the first display no running server holds (it tries to bind
    // each display's sockets in turn) and writes its number to standard output once it listens.
    _xServer = SandboxProcess::start({"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp",
                                      "-auth", serverAuthority, "-screen", "0", "1280x1024x24"},
                                     sessionEnvironment({}, {}), {uid(), gid()}, home(),
                                     outputBase("Xvfb"));
    if (!_xServer) {
        return "Xvfb could not be started";
    }
    // A server that failed on the way is not one a later call may take as started.
    auto abandon = [&](const std::string& why) {
        _xServer->stop();
        _xServer.reset();
        return why;
    };
    std::string number;
    // Reads the first full line of output as the display number. For example, "7\n" gives number
    // "7", which is accepted only if it is made of digits.
    auto told = [&] {
        const std::string output = _xServer->output();
        const std::size_t end = output.find('\n');
        number = end == std::string::npos ? std::string() : output.substr(0, end);
        return !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
    };
    auto running = [&] { return _xServer->running(); };
    if (!waitUntil(told, running, milliseconds(15000))) {
        return abandon("Xvfb did not say which display it took: " + tail(xServerLog()));
    }
    // With display 7, the socket is /tmp/.X11-unix/X7.
    const std::string socket = std::string(kX11Sockets) + "/X" + number;
    if (!waitUntil([&] { return acceptsConnections(socket); }, running, milliseconds(15000))) {
        return abandon("Xvfb does not accept connections on " + socket + ": " + tail(xServerLog()));
    }
    failed = addCookieAsUser(xAuthority(), ":" + number, cookie);
    if (!failed.empty()) {
        return abandon(failed);
    }
    // Set last, so xDisplay() stays empty until the server takes connections with the user's
    // cookie.
    _xDisplay = ":" + number;
    return {};
}

// Runs the steps in order and stops at the first failure, returning its reason. An empty policy
// file name skips installing a policy.
std::string DesktopSandbox::start(const std::string& policyFileName, const std::string& policyText,
                                  Authorization authorization, Session session) {
    std::string failed = prepare();
    if (failed.empty() && !policyFileName.empty()) {
        failed = installPolicy(policyFileName, policyText);
    }
    if (failed.empty()) {
        failed = authorize(authorization);
    }
    if (failed.empty()) {
        failed = startPolkit();
    }
    if (failed.empty()) {
        failed = session == Session::Wayland ? startCompositor() : startXServer();
    }
    return failed;
}

// Runs once; the sandbox can't be started again after it.
void DesktopSandbox::stop() {
    if (_stopped) {
        return;
    }
    _stopped = true;
    // The user's programs first (a privileged helper among them must see its window go before
    // polkit and the bus), then the desktop in the reverse order of its start.
    for (auto it = _programs.rbegin(); it != _programs.rend(); ++it) {
        (*it)->stop();
    }
    _programs.clear();
    // X server or compositor first, then polkitd, then the bus: the reverse of the order start()
    // uses.
    for (auto* daemon : {&_xServer, &_compositor, &_polkit, &_bus}) {
        if (*daemon) {
            (*daemon)->stop();
            daemon->reset();
        }
    }
    if (_prepared) {
        // Kills the user's processes that the sandbox never tracked, for example ones that left
        // the program that started them.
        endUsersOtherProcesses();
    }
    _xDisplay.clear();
    // Unmounted in reverse order, so that a mount made over an earlier one goes first. MNT_DETACH
    // lets a busy mount go as well.
    for (auto it = _mounts.rbegin(); it != _mounts.rend(); ++it) {
        ::umount2(it->c_str(), MNT_DETACH);
    }
    _mounts.clear();
    if (!_createdRunDbus.empty()) {
        ::rmdir(_createdRunDbus.c_str());
    }
    _scratch.reset();
    _root.clear();
    if (_subreaper) {
        ::prctl(PR_SET_CHILD_SUBREAPER, _wasSubreaper);
    }
}

// Only in this process's mount namespace: another test's sandbox may run as the same user.
void DesktopSandbox::endUsersOtherProcesses() const {
    // The namespace link text identifies this process's mount namespace, and the same text on
    // another process means the same namespace.
    char own[64] = {};
    if (::readlink("/proc/self/ns/mnt", own, sizeof own - 1) <= 0) {
        return;
    }
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(processes)) {
        // Names in /proc that aren't numbers give 0, and together with pid 1 and this process they
        // are skipped.
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 1 || pid == ::getpid()) {
            continue;
        }
        const std::string base = std::string("/proc/") + entry->d_name;
        struct stat status {};
        char space[64] = {};
        // The owner of /proc/<pid> is the process's user, so only processes of the test user that
        // share this namespace are killed.
        if (::stat(base.c_str(), &status) == 0 && status.st_uid == uid() &&
            ::readlink((base + "/ns/mnt").c_str(), space, sizeof space - 1) > 0 &&
            std::strcmp(space, own) == 0) {
            ::kill(pid, SIGKILL);
        }
    }
    ::closedir(processes);
}

std::vector<std::string> DesktopSandbox::userEnvironment(
    const std::vector<std::string>& extra) const {
    return sessionEnvironment({"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=" + waylandDisplay()},
                              extra);
}

std::vector<std::string> DesktopSandbox::x11Environment(
    const std::vector<std::string>& extra) const {
    return sessionEnvironment(
        {"XDG_SESSION_TYPE=x11", "DISPLAY=" + xDisplay(), "XAUTHORITY=" + xAuthority()}, extra);
}

// Starts from the user's base environment, adds the session entries, then the extra ones. An extra
// entry replaces every entry of the same name: "LANG=fr_FR.UTF-8" removes "LANG=C.UTF-8" and is
// appended. An extra entry with no "=" gives an empty name, which matches and removes every entry
// before it.
std::vector<std::string> DesktopSandbox::sessionEnvironment(
    std::vector<std::string> session, const std::vector<std::string>& extra) const {
    std::vector<std::string> environment = {
        "HOME=" + home(),        "USER=" + userName(),
        "LOGNAME=" + userName(), "PATH=/usr/local/bin:/usr/bin:/bin",
        "LANG=C.UTF-8",          "XDG_RUNTIME_DIR=" + runtimeFolder()};
    environment.insert(environment.end(), session.begin(), session.end());
    for (const std::string& entry : extra) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        environment.push_back(entry);
    }
    return environment;
}

// Returns a pointer into _programs, which owns the process. The pointer stays valid until the
// program is removed or stop() clears the list. It returns null before prepare() has succeeded,
// after stop(), or when the start fails.
SandboxProcess* DesktopSandbox::startAsUser(const std::vector<std::string>& args,
                                            const std::vector<std::string>& environment,
                                            bool withInput) {
    if (!_prepared || _stopped) {
        return nullptr;
    }
    auto process = SandboxProcess::start(args, environment, {uid(), gid()}, home(),
                                         outputBase("user"), withInput);
    if (!process) {
        return nullptr;
    }
    _programs.push_back(std::move(process));
    return _programs.back().get();
}

// Waits up to the limit, then stops the program with a short grace period and removes it, so a
// timed-out program doesn't linger.
SandboxOutcome DesktopSandbox::runAsUser(const std::vector<std::string>& args,
                                         const std::vector<std::string>& environment,
                                         milliseconds limit) {
    SandboxProcess* process = startAsUser(args, environment);
    if (process == nullptr) {
        SandboxOutcome failed;
        failed.errors = "the sandbox could not start the program";
        return failed;
    }
    SandboxOutcome outcome = process->wait(limit);
    process->stop(milliseconds(500));
    std::erase_if(_programs, [&](const auto& p) { return p.get() == process; });
    return outcome;
}

// Root programs aren't kept in _programs: the process is waited for, stopped and released here.
SandboxOutcome DesktopSandbox::runAsRoot(const std::vector<std::string>& args, milliseconds limit) {
    SandboxOutcome outcome;
    if (!_prepared || _stopped) {
        outcome.errors = "the sandbox is not prepared";
        return outcome;
    }
    auto process = SandboxProcess::start(args, {kRootPath, "LANG=C"}, {}, "/", outputBase("root"));
    if (!process) {
        outcome.errors = "the sandbox could not start the program";
        return outcome;
    }
    outcome = process->wait(limit);
    process->stop(milliseconds(500));
    return outcome;
}

// Lists the daemons and the user's programs that haven't been reaped yet, daemons first.
std::vector<pid_t> DesktopSandbox::processIds() const {
    std::vector<pid_t> ids;
    for (const auto* daemon : {&_bus, &_polkit, &_compositor, &_xServer}) {
        if (*daemon && !(*daemon)->reaped()) {
            ids.push_back((*daemon)->pid());
        }
    }
    for (const auto& program : _programs) {
        if (!program->reaped()) {
            ids.push_back(program->pid());
        }
    }
    return ids;
}

// Each log is the process's standard output followed by its standard error, or empty if the
// process isn't running under the sandbox.
std::string DesktopSandbox::polkitLog() const {
    return _polkit ? _polkit->output() + _polkit->errors() : std::string();
}

std::string DesktopSandbox::compositorLog() const {
    return _compositor ? _compositor->output() + _compositor->errors() : std::string();
}

std::string DesktopSandbox::xServerLog() const {
    return _xServer ? _xServer->output() + _xServer->errors() : std::string();
}

std::string DesktopSandbox::busLog() const {
    return _bus ? _bus->output() + _bus->errors() : std::string();
}

}  // namespace testsupport
