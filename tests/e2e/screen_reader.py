"""What a screen reader finds of the running program over the AT-SPI bus, and what it can do.

Each command waits for what it looks for, checks it, and exits non-zero with the reason when
it is not so."""

import sys
import time

import pyatspi
from gi.repository import Atspi

WAIT_SECONDS = 20

# How long one call may go unanswered. The library's own 0.8 s (once it has known the program
# for 15 s) is shorter than a turn of every process on one busy processor: the program, both
# buses and this reader each wait for theirs. What is read is read again while a wait lasts,
# so a program that does not answer still fails; an action is never asked twice.
CALL_SECONDS = 5
Atspi.set_timeout(CALL_SECONDS * 1000, 15000)


def fail(reason):
    print("FAIL: " + reason, file=sys.stderr)
    sys.exit(1)


def waited(find, what):
    """What find gives once it gives anything, read again while the tree changes or a call
    goes unanswered; what, a text or a function giving one, says what never came."""
    deadline = time.monotonic() + WAIT_SECONDS
    last_error = None
    while time.monotonic() < deadline:
        try:
            found = find()
        except Exception as error:  # the tree changes under us while windows come and go
            found, last_error = None, error
        if found is not None:
            return found
        time.sleep(0.1)
    fail("no " + (what() if callable(what) else what)
         + ("" if last_error is None else " (last call: %s)" % last_error))


def program():
    def find():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "Tarnwick":
                return app
        return None

    return waited(find, "program on the bus")


def children(node):
    found = [node.getChildAtIndex(i) for i in range(node.childCount)]
    # The library gives None for a child gone meanwhile, and for one whose call went
    # unanswered.
    if None in found:
        raise LookupError("a child of %r is gone or did not answer" % node.name)
    return found


def states(node):
    return node.getState()


def window(role, name):
    def find():
        for child in children(program()):
            if child.getRole() == role and child.name == name:
                return child
        return None

    return waited(find, "%s named %r" % (role, name))


def control(parent, role, name):
    """The control; waited for, as a program busy with a copy answers the bus late."""
    def find():
        for child in children(parent):
            if child.getRole() == role and child.name == name:
                return child
        return None

    return waited(find, lambda: "%s named %r in %r, only %s" % (
        role, name, parent.name, [(c.getRoleName(), c.name) for c in children(parent)]))


def act(node, action):
    actions = node.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    if action not in names:
        fail("%r offers %s, not %r" % (node.name, names, action))
    actions.doAction(names.index(action))


def frame():
    return window(pyatspi.ROLE_FRAME, "Tarnwick")


MAIN_CONTROLS = [(pyatspi.ROLE_COMBO_BOX, "Drives"), (pyatspi.ROLE_LIST, "Directories"),
                 (pyatspi.ROLE_LIST, "Files"), (pyatspi.ROLE_PUSH_BUTTON, "Copy"),
                 (pyatspi.ROLE_PUSH_BUTTON, "Move"), (pyatspi.ROLE_PUSH_BUTTON, "Re-Name"),
                 (pyatspi.ROLE_PUSH_BUTTON, "Delete"), (pyatspi.ROLE_PUSH_BUTTON, "About"),
                 (pyatspi.ROLE_PUSH_BUTTON, "Done")]
CHOOSER_CONTROLS = [(pyatspi.ROLE_COMBO_BOX, "Drives"), (pyatspi.ROLE_LIST, "Directories"),
                    (pyatspi.ROLE_PUSH_BUTTON, "OK"), (pyatspi.ROLE_PUSH_BUTTON, "Cancel")]


def read(look, what):
    """What look reads, read again while a call goes unanswered."""
    return waited(look, "answer reading " + what)


def drive_shown(window_node):
    drives = control(window_node, pyatspi.ROLE_COMBO_BOX, "Drives")
    return read(lambda: drives.queryText().getText(0, -1), "the drive list")


def expect_controls(window_node, expected):
    found = read(lambda: [(c.getRole(), c.name, states(c).contains(pyatspi.STATE_SHOWING))
                          for c in children(window_node)], "the controls of %r" % window_node.name)
    held = [(role, name) for role, name, _ in found]
    if held != expected:
        fail("%r holds %s" % (window_node.name, held))
    for _, name, showing in found:
        if not showing:
            fail("%r in %r is not showing" % (name, window_node.name))
    shown = drive_shown(window_node)
    if not shown:
        fail("the drive list of %r reads out no drive" % window_node.name)
    return shown


def entry(name):
    files = control(frame(), pyatspi.ROLE_LIST, "Files")
    held = read(lambda: [(c.name, c) for c in children(files)], "the entries of Files")
    for held_name, child in held:
        if held_name == name:
            return child
    fail("Files holds no %r, only %s" % (name, [held_name for held_name, _ in held]))


def cmd_main(drive):
    shown = expect_controls(frame(), MAIN_CONTROLS)
    if drive not in shown:
        fail("the drive list reads %r, not the drive of %r" % (shown, drive))
    files = control(frame(), pyatspi.ROLE_LIST, "Files")
    if not read(lambda: states(files), "the state of Files").contains(
            pyatspi.STATE_MULTISELECTABLE):
        fail("Files is not multiselectable")


def cmd_drive():
    """Prints the drive the main window's drive list shows."""
    print(drive_shown(frame()))


def cmd_select(name):
    node = entry(name)
    if read(lambda: states(node), "the state of %r" % name).contains(pyatspi.STATE_SELECTED):
        fail("%r was selected before" % name)
    act(node, "Toggle")
    waited(lambda: True if states(entry(name)).contains(pyatspi.STATE_SELECTED) else None,
           "selected state on %r" % name)
    # As a click does, it became the current entry.
    node = entry(name)
    if not read(lambda: states(node), "the state of %r" % name).contains(pyatspi.STATE_ACTIVE):
        fail("%r is selected but not the current entry" % name)


def cmd_press(window_name, button):
    role = pyatspi.ROLE_FRAME if window_name == "Tarnwick" else pyatspi.ROLE_DIALOG
    act(control(window(role, window_name), pyatspi.ROLE_PUSH_BUTTON, button), "Press")


def cmd_chooser(caption):
    expect_controls(window(pyatspi.ROLE_DIALOG, caption), CHOOSER_CONTROLS)


def bar_value(bar):
    return bar.queryValue().currentValue


def bar_reading(bar):
    value = bar.queryValue()
    return value.currentValue, value.minimumValue, value.maximumValue


def cmd_progress(caption, name):
    progress = window(pyatspi.ROLE_DIALOG, caption)
    held = read(lambda: [(c.getRole(), c.name, c) for c in children(progress)],
                "the controls of %r" % caption)
    texts = [text for role, text, _ in held if role == pyatspi.ROLE_LABEL]
    if name not in texts or "1 of 1" not in texts:
        fail("the progress window reads %s" % texts)
    bars = [c for role, _, c in held if role == pyatspi.ROLE_PROGRESS_BAR]
    if len(bars) != 1:
        fail("the progress window holds %d progress bars" % len(bars))
    first, lowest, highest = read(lambda: bar_reading(bars[0]), "the bar of %r" % caption)
    if not lowest <= first < highest:
        fail("bar at %s of %s..%s" % (first, lowest, highest))
    waited(lambda: True if bar_value(bars[0]) > first else None, "bar moving on from %s" % first)
    act(control(progress, pyatspi.ROLE_PUSH_BUTTON, "Stop"), "Press")


def cmd_value_changes(seconds):
    """Counts, for the given seconds, how often a progress bar of the program tells the
    reader that its value changed; prints the count."""
    from gi.repository import GLib
    count = [0]

    def heard(event):
        try:
            if event.source.getRole() == pyatspi.ROLE_PROGRESS_BAR:
                count[0] += 1
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(heard, "object:property-change:accessible-value")
    GLib.timeout_add(int(float(seconds) * 1000), lambda: pyatspi.Registry.stop() and False)
    pyatspi.Registry.start()
    print(count[0])


def cmd_gone(caption):
    def find():
        for child in children(program()):
            if child.name == caption and states(child).contains(pyatspi.STATE_SHOWING):
                return None
        return True

    waited(find, "closing of %r" % caption)


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def holds_caption(node, caption):
    return (node.getRole() != pyatspi.ROLE_LABEL
            and any(c.getRole() == pyatspi.ROLE_LABEL and c.name == caption
                    for c in children(node)))


def window_layout(caption, ready=lambda controls: True):
    """The shown window with the caption: its extents, and those of its shown controls, with
    whether each holds a label reading the caption; read at one go, once ready says the
    controls are all there (a window just shown, or one that changes as it is read, can
    still be short of some)."""
    seen = []

    def find():
        for shown in children(program()):
            if shown.name == caption and states(shown).contains(pyatspi.STATE_SHOWING):
                controls = [(c.getRoleName(), c.name, extents(c), holds_caption(c, caption))
                            for c in children(shown)
                            if states(c).contains(pyatspi.STATE_SHOWING)]
                seen[:] = [controls]
                if ready(controls):
                    return extents(shown), controls
        return None

    return waited(find, lambda: "window named %r as awaited; last seen holding %s"
                  % (caption, seen))


def has_caption_bar(controls):
    return any(control[3] for control in controls)


def cmd_caption_bar(caption):
    """The window's own caption bar: across its top, above all its other controls. Prints
    its place and size on the screen, "x y width height"."""
    (x, y, width, height), controls = window_layout(caption, has_caption_bar)
    bars = [control for control in controls if control[3]]
    if len(bars) != 1:
        fail("%r holds %d caption bars: %s" % (caption, len(bars), controls))
    bx, by, bwidth, bheight = bars[0][2]
    if not (0 <= bx - x <= 2 and 0 <= by - y <= 2 and bwidth >= width - 4 and bheight > 10):
        fail("the caption bar of %r lies at %s in %s" % (caption, bars[0][2],
                                                        (x, y, width, height)))
    for control in controls:
        if control is not bars[0] and control[2][1] < by + bheight:
            fail("%s of %r lies over its caption bar at %s" % (control, caption, bars[0][2]))
    print(bx, by, bwidth, bheight)


def cmd_caption_bar_buttons(caption):
    """The names of the buttons in the window's own caption bar, one a line, left to right;
    read at one go, the bar found and its buttons read in the same look."""
    def find():
        for shown in children(program()):
            if shown.name != caption or not states(shown).contains(pyatspi.STATE_SHOWING):
                continue
            for bar in children(shown):
                if states(bar).contains(pyatspi.STATE_SHOWING) and holds_caption(bar, caption):
                    return sorted((extents(c)[0], c.name) for c in children(bar)
                                  if c.getRole() != pyatspi.ROLE_LABEL
                                  and states(c).contains(pyatspi.STATE_SHOWING))
        return None

    for _, name in waited(find, "caption bar in a window named %r" % caption):
        print(name)


def cmd_no_caption_bar(caption):
    # Read once its controls are there, so that a bar added late would be among them.
    bars = [control for control in window_layout(caption, bool)[1] if control[3]]
    if bars:
        fail("%r draws a caption bar of its own: %s" % (caption, bars))


if __name__ == "__main__":
    globals()["cmd_" + sys.argv[1]](*sys.argv[2:])
