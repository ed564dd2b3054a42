#pragma once

// A private desktop for end-to-end tests of the programs that ask polkit for administrator
// rights: a test user, a system bus, the real polkitd and set-user-id pkexec, and a headless
// Wayland compositor or a virtual X server run as the user. Everything lives in the test process's
// private mount namespace (tmpfs mounts over the system folders the desktop reads) and in a scratch
// folder; every process is started and stopped by its own id. Needs root.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/SandboxProcess.h"
#include "support/ScratchFolder.h"

namespace testsupport {

class DesktopSandbox {
  public:
    // What the rules file says of the action for the test user.
    enum class Authorization {
        Grant,     // allowed without a password
        Deny,      // refused
        Defaults,  // no rule: the policy's defaults hold (a password, and no agent to ask it)
    };
    // The kind of desktop session the user's programs run in.
    enum class Session {
        Wayland,  // a headless weston as the user
        X11,      // Xvfb as the user, admitting only holders of the user's cookie
    };
    struct Options {
        std::string userName = "ostreldesk";
        uid_t uid = 65532;  // also the id of the user's own group
        std::string actionId = "com.vek.ostrel-action.run";
        std::string waylandSocket = "wayland-ostrel";
    };

    DesktopSandbox();
    explicit DesktopSandbox(Options options);
    DesktopSandbox(const DesktopSandbox&) = delete;
    DesktopSandbox& operator=(const DesktopSandbox&) = delete;
    // Stops everything: see stop().
    ~DesktopSandbox();

    // What this machine lacks to hold the sandbox with a session of the given kind (root, a
    // program, a plug-in, a system account), the reasons separated by "; "; empty when nothing
    // is missing. Each kind asks only for its own display server and Qt plug-in.
    static std::string missingComponents(Session session = Session::Wayland);
    // A polkit policy (the text of a .policy file or of its template) whose action runs
    // `program`: the exec.path annotation is set to it. Empty when the text has none.
    static std::string policyRunning(const std::string& policyText, const std::string& program);
    static std::string readFile(const std::string& path);
    // True when process `pid` has ended: gone, or a zombie (orphans of the sandbox's programs,
    // a privileged helper whose window was killed among them, are handed to the test program
    // and stay zombies until stop() reaps them).
    static bool hasEnded(pid_t pid);

    // Each step answers empty on success, else why it failed (a reason to skip when the
    // machine is at fault). Steps run at most once; a later step runs the earlier ones it needs.
    //
    // The mount namespace, the scratch folder, the test user (in private copies of the account
    // and group files) with a home folder and a 0700 runtime folder of its own.
    std::string prepare();
    // Installs a policy file in a private, otherwise empty, actions folder. Before or after
    // polkitd starts (polkitd reads the folder again when it changes; wait for it to settle
    // before relying on a late policy, or install policies before startPolkit()).
    std::string installPolicy(const std::string& fileName, const std::string& policyText);
    // Writes the rules file in a private rules folder: a rule for the action and the test user.
    // With polkitd running, polkitd is restarted so that the new rules hold when this returns.
    std::string authorize(Authorization authorization);
    // The same with rules of the caller's (polkit's JavaScript); empty text: no rules file.
    std::string writeRules(const std::string& rulesText);
    // dbus-daemon --system on a tmpfs over /run/dbus, with no bus activation (a tmpfs over the
    // system services folder): every daemon on the bus is one this sandbox started.
    std::string startSystemBus();
    // The real polkitd on that bus, once it owns its name. Rules default to Defaults.
    std::string startPolkit();
    // Weston with its headless back end, as the test user, once its socket is there.
    std::string startCompositor();
    // Xvfb as the test user, as a display manager starts an X server: a fresh random
    // MIT-MAGIC-COOKIE-1 written with xauth into a server authority file in the user's runtime
    // folder (given to the server with -auth) and, once the server has picked a free display
    // (-displayfd), into the user's own ~/.Xauthority for that display; no TCP listener and no
    // host-based access: only clients holding the cookie get in. Returns once the server's
    // socket accepts connections. The cookie never appears on a command line.
    std::string startXServer();
    // Everything: prepare, the policy (when `policyFileName` is not empty), the rules, the
    // bus, polkitd and the session's display server (the compositor or the X server).
    std::string start(const std::string& policyFileName, const std::string& policyText,
                      Authorization authorization, Session session = Session::Wayland);
    // Binds `replacement` over the file or folder `target` until the sandbox stops (in its
    // mount namespace: prepare() runs first).
    std::string bindOver(const std::string& target, const std::string& replacement);
    // Mounts a tmpfs (mount options such as "mode=0755,size=1m") over the folder `target`
    // until the sandbox stops (in its mount namespace: prepare() runs first).
    std::string mountTmpfs(const std::string& target, const std::string& options);
    // Ends every process the sandbox started, with the process groups they lead (its programs
    // first, then the display servers, polkitd and the bus), reaps them and their orphans, undoes
    // its mounts and removes its scratch folder. Idempotent; a stopped sandbox stays stopped.
    void stop();

    // The environment a Wayland desktop session gives the test user's programs: HOME, USER,
    // LOGNAME, PATH, LANG, XDG_RUNTIME_DIR, XDG_SESSION_TYPE=wayland, WAYLAND_DISPLAY; no
    // DISPLAY and no QT_QPA_PLATFORM (Qt picks Wayland by itself there). `extra` entries
    // ("NAME=value") are added, replacing those of the same name.
    std::vector<std::string> userEnvironment(const std::vector<std::string>& extra = {}) const;
    // The environment an X11 desktop session gives the test user's programs: HOME, USER,
    // LOGNAME, PATH, LANG, XDG_RUNTIME_DIR, XDG_SESSION_TYPE=x11, DISPLAY (the sandbox's X
    // server) and XAUTHORITY (the user's ~/.Xauthority); no WAYLAND_DISPLAY, no QT_QPA_PLATFORM
    // (Qt picks xcb by itself there). `extra` as for userEnvironment(). DISPLAY is empty until
    // startXServer() succeeded.
    std::vector<std::string> x11Environment(const std::vector<std::string>& extra = {}) const;
    // Starts a program as the test user (groups, group and user ids all the user's), in its
    // home. The sandbox ends it in stop() unless the caller has ended it first; null when it
    // could not be started. The pointer stays owned by the sandbox.
    SandboxProcess* startAsUser(const std::vector<std::string>& args,
                                const std::vector<std::string>& environment,
                                bool withInput = false);
    // Runs a program as the test user and waits for it at most `limit`.
    SandboxOutcome runAsUser(const std::vector<std::string>& args,
                             const std::vector<std::string>& environment,
                             std::chrono::milliseconds limit);
    // The same as root, with a plain root environment (for tools the test needs on the bus).
    SandboxOutcome runAsRoot(const std::vector<std::string>& args, std::chrono::milliseconds limit);

    const Options& options() const { return _options; }
    const std::string& userName() const { return _options.userName; }
    uid_t uid() const { return _options.uid; }
    gid_t gid() const { return static_cast<gid_t>(_options.uid); }
    // Empty until prepare() made them, and again after stop().
    std::string scratch() const { return _root; }
    std::string home() const { return _root.empty() ? _root : _root + "/home"; }
    std::string runtimeFolder() const { return _root.empty() ? _root : _root + "/runtime"; }
    std::string waylandDisplay() const { return _options.waylandSocket; }
    // The X server's display (":N"); empty until startXServer() succeeded, and after stop().
    std::string xDisplay() const { return _xDisplay; }
    // The user's own X authority file, in its home: the only place its cookie is kept for
    // clients. Empty until prepare().
    std::string xAuthority() const { return _root.empty() ? _root : home() + "/.Xauthority"; }
    // The processes the sandbox started and has not reaped yet: the bus, polkitd, the
    // display servers and the programs.
    std::vector<pid_t> processIds() const;
    // What the daemons logged so far, for failure messages.
    std::string polkitLog() const;
    std::string compositorLog() const;
    std::string xServerLog() const;
    std::string busLog() const;

  private:
    // Whatever the user's programs left running on their own (a session bus that a program of
    // an X11 session launched for itself): it would keep this test's mount namespace, and the
    // volumes mounted in it, alive.
    void endUsersOtherProcesses() const;
    std::string bind(const std::string& target, const std::string& replacement);
    std::string tmpfsOver(const std::string& target, const std::string& options);
    std::string outputBase(const std::string& name);
    std::string startPolkitProcess();
    bool polkitOwnsItsName();
    std::string addCookieAsUser(const std::string& file, const std::string& display,
                                const std::string& cookie);
    std::vector<std::string> sessionEnvironment(std::vector<std::string> session,
                                                const std::vector<std::string>& extra) const;

    Options _options;
    std::unique_ptr<ScratchFolder> _scratch;
    std::string _root;
    bool _prepared = false;
    bool _actionsMounted = false;
    bool _rulesMounted = false;
    Authorization _authorization = Authorization::Defaults;
    bool _rulesWritten = false;
    std::string _createdRunDbus;  // a mount point the sandbox had to make, removed at the end
    std::vector<std::string> _mounts;
    std::unique_ptr<SandboxProcess> _bus;
    std::unique_ptr<SandboxProcess> _polkit;
    std::unique_ptr<SandboxProcess> _compositor;
    std::unique_ptr<SandboxProcess> _xServer;
    std::string _xDisplay;
    std::vector<std::unique_ptr<SandboxProcess>> _programs;
    int _outputs = 0;
    bool _stopped = false;
    bool _subreaper = false;
    int _wasSubreaper = 0;
};

}  // namespace testsupport
