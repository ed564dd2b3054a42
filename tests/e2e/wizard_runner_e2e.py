#!/usr/bin/env python3
"""End to end: the wizard "Ostrel 4" and the runner "Ostrel Action" driven as a user would,
through the accessibility bus, on two tmpfs volumes under /Volumes.

  wizard_runner_e2e.py WIZARD RUNNER [--screenshots FOLDER]

Scenarios, one wizard process throughout:
  clone       the clone tool, both volumes picked from their menus, run; the clone equals
              its source and the wizard is back on the tool chooser;
  comparison  the destination changed, the comparison tool run; the runner's outline lists
              the items that differ;
  saved       a clone saved under a title with "Save and Run", then brought back from the
              previous-actions menu on a second visit and run again;
  errors      a clone of a source holding a pipe, which is reported: the runner's
              notification opens the wizard's error viewer on the report;
  network     a clone onto a network-looking share (FUSE, typed as sshfs): the wizard asks,
              creates the disk image there with the project's tool (laid at its installed
              path), the runner clones into the image's volume, which is detached at the end
              and holds the clone when attached again.
Exits 77 (skipped) when the machine can't hold the private desktop.
"""

import os
import signal
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_desktop  # noqa: E402
import tree_compare  # noqa: E402

WIZARD_NAME = "Ostrel 4"
RUNNER_NAME = "Ostrel Action"
SOURCE = "E2ESource"
DESTINATION = "E2EDest"
SHARE = "E2EShare"
SAVED_TITLE = "E2E saved clone"

START_TIMEOUT = 60
STEP_TIMEOUT = 30
RUN_TIMEOUT = 90


class Session:
    def __init__(self, desktop, wizard_path, runner_path, screenshots, disk_image_tool=None,
                 share=None):
        import atspi_driver

        self.a = atspi_driver
        self.desktop = desktop
        self.wizard_path = wizard_path
        self.runner_path = runner_path
        self.screenshots = screenshots
        self.disk_image_tool = disk_image_tool
        self.share = share
        self.wizard = None
        self.app = None

    # -- the wizard ----------------------------------------------------------------------

    def start_wizard(self):
        self.wizard = self.desktop.spawn(WIZARD_NAME, [self.wizard_path])
        self.app = self.a.application(WIZARD_NAME, START_TIMEOUT, pid=self.wizard.pid)
        self.tool_chooser()

    def tool_chooser(self, timeout=STEP_TIMEOUT):
        """Waits for the tool chooser: its clone tool button on screen."""
        return self.a.find(self.app, "push button", "Volume Cloning", timeout=timeout)

    def button(self, name, timeout=STEP_TIMEOUT):
        return self.a.find(self.app, "push button", name, timeout=timeout, enabled=True)

    def menu(self, description):
        return self.a.find(self.app, "combo box", None, timeout=STEP_TIMEOUT,
                           match=lambda node: node.description == description)

    def choose(self, description, volume):
        """Opens the menu described `description` and clicks the entry of `volume`."""
        combo = self.menu(description)
        entry_of = lambda name: name == volume or name.startswith(volume + " ")  # noqa: E731
        entries = self.a.combo_items(combo)
        matches = [item for _, item in entries if entry_of(self.a.name_of(item))]
        if not matches:
            raise self.a.ControlNotFound("no entry for %r in the menu %r; its entries: %s" % (
                volume, description, [self.a.name_of(item) for _, item in entries]))
        self.pick(combo, matches[0])

    def pick(self, combo, item):
        chosen = self.a.name_of(item)
        self.a.do_action(combo, "ShowMenu")
        self.a.wait_until("the entry %r of a menu on screen" % chosen,
                          lambda: self.a.is_showing(item), STEP_TIMEOUT)
        self.a.click(item)
        self.a.wait_until("the menu to show %r" % chosen,
                          lambda: self.a.text_of(combo) == chosen, STEP_TIMEOUT)

    def pick_volumes(self, source_menu, destination_menu, destination=DESTINATION):
        self.choose(source_menu, SOURCE)
        self.choose(destination_menu, destination)

    def summary(self, tool_title):
        self.a.find(self.app, "label", tool_title, timeout=STEP_TIMEOUT)
        self.a.find(self.app, "label", None, timeout=STEP_TIMEOUT,
                    match=lambda node: self.a.name_of(node).startswith(SOURCE))

    # -- the runner ----------------------------------------------------------------------

    def runner(self):
        return self.a.application(RUNNER_NAME, START_TIMEOUT)

    def finish_runner(self, runner, end_text):
        """Waits for the runner to show `end_text`, presses its Quit button, and waits for
        it to leave and for the wizard to be back on the tool chooser."""
        self.a.find(runner, "label", end_text, timeout=RUN_TIMEOUT)
        quit_button = self.a.find(runner, "push button", "Quit", timeout=STEP_TIMEOUT)
        try:
            self.a.press(quit_button)
        except Exception as error:  # it may quit on its own first
            e2e_desktop.log("Quit not pressed (%s); waiting for the runner to end" % error)
        self.a.application_gone(RUNNER_NAME, RUN_TIMEOUT)
        self.a.wait_until("the runner process to end", lambda: not runner_processes(),
                          RUN_TIMEOUT)
        self.tool_chooser(timeout=RUN_TIMEOUT)

    def screenshot(self, name):
        if self.screenshots:
            time.sleep(0.5)  # for the picture only: lets the last repaint reach the screen
            self.desktop.screenshot(os.path.join(self.screenshots, name))

    # -- scenarios -----------------------------------------------------------------------

    def clone_to_summary(self):
        self.a.press(self.tool_chooser())
        self.pick_volumes("Source volume", "Destination volume")
        self.options_to_summary()

    def options_to_summary(self, tool_title="Volume Cloning"):
        # Each step waits for the next page's own controls: the page being left stays on
        # the bus for a moment while the window switches.
        self.a.press(self.button("Continue"))
        self.a.find(self.app, "label", "Volume Cloning: options", timeout=STEP_TIMEOUT)
        self.a.find(self.app, "check box", "Copy all languages", timeout=STEP_TIMEOUT)
        self.a.press(self.button("Continue"))
        self.summary(tool_title)

    def scenario_clone(self, source, destination):
        self.clone_to_summary()
        summary = self.a.find(self.app, "text", "Summary", timeout=STEP_TIMEOUT)
        self.a.wait_until("the summary text", lambda: self.a.text_of(summary).strip(),
                          STEP_TIMEOUT)
        self.screenshot("ostrel-e2e-wizard-summary.png")
        self.a.press(self.button("Run"))
        self.finish_runner(self.runner(), "Copy finished.")
        tree_compare.assert_same_tree(source, destination)

    def scenario_comparison(self, source, destination):
        differing = tree_compare.make_differences(destination)
        self.a.press(self.a.find(self.app, "push button", "Volume Comparison",
                                 timeout=STEP_TIMEOUT))
        self.pick_volumes("First volume", "Second volume")
        self.a.press(self.button("Continue"))
        self.summary("Volume Comparison")
        self.a.press(self.button("Run"))
        runner = self.runner()
        outline = self.a.find(runner, None, "comparisonOutline", timeout=RUN_TIMEOUT)

        def rows_named():
            names = {self.a.name_of(node) for node, _ in self.a.walk(outline)}
            return all(name in names for name in differing) and names

        try:
            self.a.wait_until("rows for %s in the comparison outline" % sorted(differing),
                              rows_named, RUN_TIMEOUT)
        except self.a.ControlNotFound as error:
            raise self.a.ControlNotFound("%s\n%s" % (error, self.a.dump(outline)))
        self.screenshot("ostrel-e2e-runner-comparison.png")
        # The comparison has ended when its progress bar goes away; the window stays for
        # the user to read, and its button then closes it.
        bars = self.a.find_all(runner, None, "comparisonPB", showing=False)
        if not bars:
            raise self.a.ControlNotFound("no control 'comparisonPB' in the runner:\n%s" %
                                         self.a.dump(runner))
        self.a.wait_until("the comparison to end (its progress bar hidden)",
                          lambda: not self.a.is_showing(bars[0]), RUN_TIMEOUT)
        # A finished comparison loses nothing by closing: its button has become Quit and
        # closes the window without asking.
        close = self.a.find(runner, "push button", "Quit", timeout=STEP_TIMEOUT, enabled=True,
                            match=lambda node: node.description == "comparisonCancelButton")
        self.a.press(close)
        self.a.application_gone(RUNNER_NAME, RUN_TIMEOUT)
        self.tool_chooser(timeout=RUN_TIMEOUT)

    def scenario_saved(self, source, destination):
        tree_compare.make_differences(source)
        self.clone_to_summary()
        self.a.press(self.button("Save and Run…"))
        title = self.a.find(self.app, "text", "Action title", timeout=STEP_TIMEOUT)
        self.a.set_text(title, SAVED_TITLE)
        self.a.press(self.button("Save and Run"))
        self.finish_runner(self.runner(), "Copy finished.")
        tree_compare.assert_same_tree(source, destination)
        saved = os.path.join(self.desktop.home, "Library", "Application Support", "Ostrel 4",
                             "Saved Actions")
        if not any(name.endswith(".osl4actions") for name in os.listdir(saved)):
            raise AssertionError("no action file in %s after Save and Run" % saved)

        # Second visit: the saved action comes back from the previous-actions menu.
        tree_compare.make_differences(source, suffix="again")
        self.a.press(self.tool_chooser())
        combo = self.menu("Previous actions")
        entries = [item for _, item in self.a.combo_items(combo)
                   if SAVED_TITLE in self.a.name_of(item)]
        if not entries:
            raise self.a.ControlNotFound("no entry titled %r in the previous-actions menu: %s" % (
                SAVED_TITLE, [self.a.name_of(item) for _, item in self.a.combo_items(combo)]))
        self.pick(combo, entries[0])
        self.a.find(self.app, "combo box", None, timeout=STEP_TIMEOUT,
                    match=lambda node: node.description == "Source volume"
                    and self.a.text_of(node).startswith(SOURCE))
        self.options_to_summary()
        self.a.press(self.button("Run"))
        self.finish_runner(self.runner(), "Copy finished.")
        tree_compare.assert_same_tree(source, destination)


    def scenario_errors(self, source, destination):
        # A pipe is never copied and is reported: the run ends with an error report, and the
        # runner's notification makes the wizard show it.
        pipe = os.path.join(source, "e2e-pipe")
        os.mkfifo(pipe)
        try:
            self.clone_to_summary()
            self.a.press(self.button("Run"))
            self.finish_runner(self.runner(), "Copy finished.")
            report = self.a.find(self.app, "text", "Latest errors", timeout=RUN_TIMEOUT)
            self.a.wait_until("the error report naming the pipe",
                              lambda: "e2e-pipe" in self.a.text_of(report), STEP_TIMEOUT)
        finally:
            os.unlink(pipe)
        tree_compare.assert_same_tree(source, destination)


    def scenario_network(self, source, destination):
        # A clone onto a network volume goes into a disk image there: asked for, created,
        # attached while the runner clones into it, and detached at the end.
        self.a.press(self.tool_chooser())
        self.pick_volumes("Source volume", "Destination volume", destination=SHARE)
        self.options_to_summary("Volume Cloning to a Network Volume")
        self.a.press(self.button("Run"))
        alert = self.a.find(self.app, "alert", None, timeout=RUN_TIMEOUT)
        self.a.press(self.a.find(alert, "push button", "Create", timeout=STEP_TIMEOUT))
        self.finish_runner(self.runner(), "Copy finished.")
        images = [name for name in os.listdir(self.share) if name.endswith(".sparsebundle")]
        if len(images) != 1:
            raise AssertionError("one disk image expected on the share, found %s" % images)
        if mounts_below(self.share):
            raise AssertionError("the image is still attached after the run")
        # Attached again by the tool, the image's volume holds the clone.
        before = set(volume_mounts())
        tool = self.disk_image_tool
        e2e_desktop.run([tool, "attach", "-quiet", "-noverify", "-owners", "on",
                         os.path.join(self.share, images[0])])
        attached = sorted(set(volume_mounts()) - before)
        if len(attached) != 1:
            raise AssertionError("attaching the image mounted %s" % attached)
        try:
            tree_compare.assert_same_tree(source, attached[0])
        finally:
            e2e_desktop.run([tool, "detach", "-quiet", attached[0], "-force"])


def volume_mounts():
    """Mount points directly in /Volumes, from the mount table."""
    found = []
    with open("/proc/self/mounts", encoding="utf-8") as table:
        for line in table:
            target = line.split()[1].replace("\\040", " ")
            if os.path.dirname(target) == "/Volumes":
                found.append(target)
    return found


def mounts_below(folder):
    """Loop devices whose backing file lies in `folder`."""
    found = []
    for device in os.listdir("/sys/block"):
        try:
            with open("/sys/block/%s/loop/backing_file" % device, encoding="utf-8") as backing:
                if backing.read().strip().startswith(folder):
                    found.append(device)
        except OSError:
            continue
    return found


def runner_processes():
    """Process ids whose short name is the runner's (the namespace's own processes only)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/comm" % entry, encoding="utf-8", errors="replace") as comm:
                name = comm.read().strip()
            with open("/proc/%s/stat" % entry, encoding="utf-8", errors="replace") as stat:
                state = stat.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if name == RUNNER_NAME and state != "Z":
            found.append(int(entry))
    return found


def inner(wizard_path, runner_path, screenshots, disk_image_tool):
    desktop = e2e_desktop.Desktop()
    try:
        source, destination = desktop.make_volumes([SOURCE, DESTINATION])
        tree_compare.make_tree(source)
        share = None
        if disk_image_tool:
            share = desktop.make_share(SHARE)
            desktop.lay_program(*disk_image_tool)
        desktop.start()
        session = Session(desktop, wizard_path, runner_path, screenshots,
                          disk_image_tool[1] if disk_image_tool else None, share)
        session.start_wizard()
        for name, scenario in (("clone", session.scenario_clone),
                               ("comparison", session.scenario_comparison),
                               ("saved action", session.scenario_saved),
                               ("error report", session.scenario_errors),
                               ("network volume", session.scenario_network)):
            if name == "network volume" and not disk_image_tool:
                continue
            started = time.monotonic()
            e2e_desktop.log("scenario %s" % name)
            scenario(source, destination)
            e2e_desktop.log("scenario %s passed in %.1f s" % (name, time.monotonic() - started))
        return 0
    except AssertionError as failure:
        e2e_desktop.log("FAILED: %s" % failure)
        return 1
    finally:
        # A runner left behind by a failure is the wizard's child, not ours: ended by its id.
        for pid in runner_processes():
            e2e_desktop.log("ending a runner left running (pid %d)" % pid)
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        desktop.stop()


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    wizard_path, runner_path = argv[1], argv[2]
    screenshots = "/tmp"
    if "--screenshots" in argv:
        screenshots = argv[argv.index("--screenshots") + 1]
    for path in (wizard_path, runner_path):
        if not os.access(path, os.X_OK):
            e2e_desktop.log("FAILED: no program at %s" % path)
            return 1
    disk_image_tool = None
    if "--disk-image-tool" in argv:
        at = argv.index("--disk-image-tool")
        disk_image_tool = (argv[at + 1], argv[at + 2])
    if os.environ.get(e2e_desktop.INNER_MARK) == "1":
        return inner(wizard_path, runner_path, screenshots, disk_image_tool)
    missing = e2e_desktop.missing_components()
    if missing:
        e2e_desktop.skip("; ".join(missing))
    return e2e_desktop.reenter_in_namespaces(os.path.abspath(__file__), argv[1:])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
