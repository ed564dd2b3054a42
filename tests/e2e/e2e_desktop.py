"""A private desktop for driving the two programs through the accessibility bus.

The test re-runs itself inside new mount and process namespaces (unshare), so every mount it
makes (a tmpfs over /Volumes, the two scratch volumes, the scratch home) vanishes with it,
and every process it leaves behind (the X server, the buses, the programs) is killed by the
kernel when the namespace's first process ends. Inside, it starts Xvfb, a session bus and the
accessibility bus launcher, each by its own process id, and stops them by id at the end.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
INNER_MARK = "OSTREL_E2E_INNER"
VOLUMES = "/Volumes"

# The session bus and the accessibility bus come from these; xvfb-run is not needed.
REQUIRED_PROGRAMS = ["unshare", "Xvfb", "dbus-daemon", "mount", "bindfs"]
BUS_LAUNCHER_CANDIDATES = [
    "/usr/libexec/at-spi-bus-launcher",
    "/usr/lib/at-spi2-core/at-spi-bus-launcher",
]


def log(message):
    print("e2e: " + message, file=sys.stderr, flush=True)


def skip(reason):
    log("SKIPPED: " + reason)
    sys.exit(SKIP)


def bus_launcher():
    for candidate in BUS_LAUNCHER_CANDIDATES:
        if os.access(candidate, os.X_OK):
            return candidate
    return None


def missing_components():
    reasons = []
    if os.geteuid() != 0:
        reasons.append("needs root (mounts in a private namespace)")
    for program in REQUIRED_PROGRAMS:
        if shutil.which(program) is None:
            reasons.append("no " + program)
    if bus_launcher() is None:
        reasons.append("no at-spi-bus-launcher (package at-spi2-core)")
    try:
        import gi  # noqa: F401

        gi.require_version("Atspi", "2.0")
        import pyatspi  # noqa: F401
    except (ImportError, ValueError) as error:
        reasons.append("no pyatspi (python3-pyatspi, gir1.2-atspi-2.0): %s" % error)
    return reasons


def reenter_in_namespaces(script, arguments):
    """Runs `script` again as the first process of new mount and process namespaces, in a
    process group of its own; returns its exit status. A deadline kills the whole group."""
    command = [
        "unshare", "--mount", "--propagation", "private", "--pid", "--fork", "--mount-proc",
        sys.executable, script,
    ] + arguments
    environment = dict(os.environ)
    environment[INNER_MARK] = "1"
    process = subprocess.Popen(command, env=environment, start_new_session=True)
    try:
        return process.wait()
    finally:
        # The namespace's processes die with its first one; the group catches a stray unshare.
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def run(command, **kwargs):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, **kwargs)


class Desktop:
    """Everything the inner stage starts and mounts. Call start(), then stop() in a finally."""

    def __init__(self):
        self.scratch = tempfile.mkdtemp(prefix="ostrel-e2e-")
        self.home = os.path.join(self.scratch, "home")
        self.processes = []  # (name, Popen), stopped in reverse order
        self.environment = dict(os.environ)
        self.environment.pop(INNER_MARK, None)

    # -- mounts -------------------------------------------------------------------------

    def make_volumes(self, names):
        """A tmpfs over /Volumes (hiding whatever is mounted there) and one tmpfs volume per
        name under it; answers their mount paths."""
        if not os.path.isdir(VOLUMES):
            os.makedirs(VOLUMES, exist_ok=True)
        run(["mount", "-t", "tmpfs", "-o", "size=16m,mode=0755", "ostrel-e2e", VOLUMES])
        paths = []
        for name in names:
            path = os.path.join(VOLUMES, name)
            os.mkdir(path)
            run(["mount", "-t", "tmpfs", "-o", "size=64m,mode=0755", name, path])
            paths.append(path)
        return paths

    def make_share(self, name):
        """A network-looking share at /Volumes/<name>: a FUSE file system whose type reads as
        sshfs and whose source reads as "host:" (bindfs over a private tmpfs in a folder so
        named; bindfs names its source itself), which the programs take for a server volume."""
        backing = os.path.join(self.scratch, "e2e-server:")
        os.makedirs(backing)
        run(["mount", "-t", "tmpfs", "-o", "size=3g,mode=0755", "ostrel-e2e-share", backing])
        path = os.path.join(VOLUMES, name)
        os.mkdir(path)
        run(["bindfs", "-o", "subtype=sshfs", backing, path])
        return path

    def lay_program(self, built, installed):
        """Makes the built program appear at its installed path: an overlay whose upper layer
        is scratch space goes over the deepest folder of that path that exists."""
        existing = os.path.dirname(installed)
        while not os.path.isdir(existing):
            existing = os.path.dirname(existing)
        layers = os.path.join(self.scratch, "layers")
        os.makedirs(layers)
        run(["mount", "-t", "tmpfs", "-o", "mode=0755", "ostrel-e2e-layers", layers])
        os.makedirs(os.path.join(layers, "upper"))
        os.makedirs(os.path.join(layers, "work"))
        run(["mount", "-t", "overlay", "-o", "lowerdir=%s,upperdir=%s,workdir=%s" % (
            existing, os.path.join(layers, "upper"), os.path.join(layers, "work")),
            "ostrel-e2e-overlay", existing])
        os.makedirs(os.path.dirname(installed), exist_ok=True)
        shutil.copy2(built, installed)

    def make_home(self):
        """The programs find the user's folders through the account database, so root's
        entry is pointed at a scratch home: a private copy of the account file is bound over
        the real one, which is never written."""
        os.makedirs(self.home, mode=0o700)
        passwd_copy = os.path.join(self.scratch, "passwd")
        with open("/etc/passwd", encoding="utf-8") as source:
            lines = source.read().splitlines()
        rewritten = []
        for line in lines:
            fields = line.split(":")
            if len(fields) == 7 and fields[2] == "0":
                fields[5] = self.home
                line = ":".join(fields)
            rewritten.append(line)
        with open(passwd_copy, "w", encoding="utf-8") as target:
            target.write("\n".join(rewritten) + "\n")
        os.chmod(passwd_copy, 0o644)
        run(["mount", "--bind", passwd_copy, "/etc/passwd"])
        runtime = os.path.join(self.scratch, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.environment.update({
            "HOME": self.home,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
        })

    # -- processes ----------------------------------------------------------------------

    def spawn(self, name, command, **kwargs):
        log("starting %s: %s" % (name, " ".join(command)))
        process = subprocess.Popen(command, env=self.environment, **kwargs)
        self.processes.append((name, process))
        return process

    def start_x(self):
        read_end, write_end = os.pipe()
        self.spawn("Xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                            "-nolisten", "tcp", "-noreset"],
                   pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = self._read_line(read_end, "Xvfb to tell its display number")
        self.environment["DISPLAY"] = ":" + number
        self.environment.pop("WAYLAND_DISPLAY", None)

    def start_session_bus(self):
        read_end, write_end = os.pipe()
        self.spawn("session bus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                   "--print-address=%d" % write_end], pass_fds=(write_end,))
        os.close(write_end)
        self.environment["DBUS_SESSION_BUS_ADDRESS"] = self._read_line(
            read_end, "the session bus to tell its address")

    def start_accessibility_bus(self):
        # Launched by hand rather than by activation so that it is ours to stop; it starts the
        # accessibility bus and the registry, and publishes the bus on the X root window.
        self.spawn("accessibility bus", [bus_launcher(), "--launch-immediately"],
                   stderr=subprocess.DEVNULL)
        self.environment.update({
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "QT_QPA_PLATFORM": "xcb",
            "NO_AT_BRIDGE": "0",
            "LANG": "C.UTF-8",
            "LANGUAGE": "en",
            "LC_ALL": "C.UTF-8",
        })
        # This process's own pyatspi reads the same variables when it first connects.
        os.environ.update(self.environment)

    def start(self):
        self.make_home()
        self.start_x()
        self.start_session_bus()
        self.start_accessibility_bus()

    def stop(self):
        for name, process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    log("%s (pid %d) ignored the end signal; killing it" % (name, process.pid))
                    process.kill()
                    process.wait()
        shutil.rmtree(self.scratch, ignore_errors=True)

    @staticmethod
    def _read_line(fd, what, timeout=30.0):
        deadline = time.monotonic() + timeout
        data = b""
        os.set_blocking(fd, False)
        try:
            while b"\n" not in data:
                if time.monotonic() > deadline:
                    raise RuntimeError("timed out waiting for " + what)
                try:
                    chunk = os.read(fd, 256)
                except BlockingIOError:
                    time.sleep(0.05)
                    continue
                if not chunk:
                    raise RuntimeError("gave up waiting for %s: it ended first" % what)
                data += chunk
        finally:
            os.close(fd)
        return data.split(b"\n", 1)[0].decode().strip()

    def screenshot(self, path):
        """Best effort: the whole X screen as PNG, for people reading a run's results."""
        if shutil.which("import"):
            command = ["import", "-window", "root", path]
        elif shutil.which("xwd") and shutil.which("convert"):
            command = ["sh", "-c", 'xwd -root -silent | convert xwd:- "$0"', path]
        else:
            log("no screenshot tool (imagemagick); %s not taken" % path)
            return
        result = subprocess.run(command, env=self.environment, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True, timeout=30)
        if result.returncode == 0:
            log("screenshot saved to " + path)
        else:
            log("screenshot %s failed: %s" % (path, result.stderr.strip()))
