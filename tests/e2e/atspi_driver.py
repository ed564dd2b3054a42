"""Finding and working controls through the accessibility bus, as a screen reader or desktop
automation does: by role and accessible name, with every wait a poll against a deadline."""

import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402
import pyatspi  # noqa: E402

POLL = 0.2


class ControlNotFound(AssertionError):
    pass


def wait_until(what, predicate, timeout):
    """Polls `predicate` until it answers something true; raises naming `what` otherwise."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = predicate()
            if value:
                return value
        except Exception as error:  # a control vanishing while it is read: try again
            last_error = error
        if time.monotonic() > deadline:
            suffix = " (last error: %s)" % last_error if last_error else ""
            raise ControlNotFound("timed out after %.0f s waiting for %s%s" %
                                  (timeout, what, suffix))
        time.sleep(POLL)


def role_name(node):
    try:
        return node.getRoleName()
    except Exception:
        return "?"


def name_of(node):
    try:
        return node.name or ""
    except Exception:
        return ""


def is_showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def is_enabled(node):
    try:
        return node.getState().contains(pyatspi.STATE_ENABLED)
    except Exception:
        return False


def children(node):
    try:
        return [child for child in node if child is not None]
    except Exception:
        return []


def walk(node, depth=0, max_depth=40):
    yield node, depth
    if depth >= max_depth:
        return
    for child in children(node):
        yield from walk(child, depth + 1, max_depth)


def dump(node, max_depth=40):
    """The tree under `node`, one line per item: role, name, showing/enabled, for failure
    messages."""
    lines = []
    for item, depth in walk(node, max_depth=max_depth):
        flags = ("" if is_showing(item) else " hidden") + ("" if is_enabled(item) else
                                                           " disabled")
        lines.append("%s%s %r%s" % ("  " * depth, role_name(item), name_of(item), flags))
    return "\n".join(lines)


def applications():
    desktop = pyatspi.Registry.getDesktop(0)
    return children(desktop)


def application(name, timeout, pid=None):
    """The application on the bus named `name` (and with process id `pid`, when given)."""

    def look():
        for app in applications():
            if name_of(app) != name:
                continue
            if pid is not None and app.get_process_id() != pid:
                continue
            return app
        return None

    return wait_until("application %r on the accessibility bus" % name, look, timeout)


def application_gone(name, timeout):
    try:
        wait_until("application %r to leave the accessibility bus" % name,
                   lambda: all(name_of(app) != name for app in applications()), timeout)
    except ControlNotFound as error:
        left = [dump(app) for app in applications() if name_of(app) == name]
        raise ControlNotFound("%s; it shows:\n%s" % (error, "\n".join(left)))


def find_all(root, role=None, name=None, showing=True, match=None):
    found = []
    for node, _ in walk(root):
        if role is not None and role_name(node) != role:
            continue
        if name is not None and name_of(node) != name:
            continue
        if match is not None and not match(node):
            continue
        if showing and not is_showing(node):
            continue
        found.append(node)
    return found


def find(root, role, name, timeout=20, showing=True, enabled=False, match=None):
    """The first control under `root` with that role and accessible name, once it is on
    screen (and enabled, when asked). The failure names the control and shows the tree."""

    def look():
        for node in find_all(root, role, name, showing, match):
            if not enabled or is_enabled(node):
                return node
        return None

    try:
        return wait_until("%s %r%s" % (role, name, " (enabled)" if enabled else ""), look,
                          timeout)
    except ControlNotFound as error:
        raise ControlNotFound("%s\nin application %r:\n%s" % (error, name_of(root), dump(root)))


def action_names(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def do_action(node, *names):
    """Performs the first of the named actions that the control offers."""
    action = node.queryAction()
    offered = [action.getName(i) for i in range(action.nActions)]
    for wanted in names:
        if wanted in offered:
            if not action.doAction(offered.index(wanted)):
                raise AssertionError("%s %r refused action %r" %
                                     (role_name(node), name_of(node), wanted))
            return
    raise AssertionError("%s %r offers none of %s (it offers %s)" %
                         (role_name(node), name_of(node), list(names), offered))


def press(node):
    do_action(node, "Press", "press", "click", "Click", "Activate")


def text_of(node):
    """The control's text through the text interface, else its accessible name."""
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return name_of(node)


def set_text(node, value):
    editable = node.queryEditableText()
    editable.setTextContents(value)


def click(node):
    """A left click at the middle of the control, through the X server (XTest)."""
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x = extents.x + extents.width // 2
    y = extents.y + extents.height // 2
    Atspi.generate_mouse_event(x, y, "b1c")


def combo_items(combo):
    """The entries of a combo box's list: (index, list item)."""
    items = []
    for node, _ in walk(combo, max_depth=4):
        if node is combo:
            continue
        if role_name(node) in ("list item", "menu item", "table cell"):
            items.append(node)
    return list(enumerate(items))
