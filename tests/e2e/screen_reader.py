"""What a screen reader finds of the running program over the AT-SPI bus, and what it can do.

Each command waits for what it looks for, checks it, and exits non-zero with the reason when
it is not so."""

import sys
import time

import pyatspi

WAIT_SECONDS = 20


def fail(reason):
    print("FAIL: " + reason, file=sys.stderr)
    sys.exit(1)


def waited(find, what):
    """What find gives once it gives anything; what, a text or a function giving one, says
    what never came."""
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        try:
            found = find()
        except Exception:  # the tree changes under us while windows come and go
            found = None
        if found is not None:
            return found
        time.sleep(0.1)
    fail("no " + (what() if callable(what) else what))


def program():
    def find():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "Tarnwick":
                return app
        return None

    return waited(find, "program on the bus")


def children(node):
    return [node.getChildAtIndex(i) for i in range(node.childCount)]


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


def expect_controls(window_node, expected):
    found = [(c.getRole(), c.name) for c in children(window_node)]
    if found != expected:
        fail("%r holds %s" % (window_node.name, found))
    for child in children(window_node):
        if not states(child).contains(pyatspi.STATE_SHOWING):
            fail("%r in %r is not showing" % (child.name, window_node.name))
    drives = control(window_node, pyatspi.ROLE_COMBO_BOX, "Drives").queryText()
    shown = drives.getText(0, -1)
    if not shown:
        fail("the drive list of %r reads out no drive" % window_node.name)
    return shown


def entry(name):
    files = control(frame(), pyatspi.ROLE_LIST, "Files")
    for child in children(files):
        if child.name == name:
            return child
    fail("Files holds no %r, only %s" % (name, [c.name for c in children(files)]))


def cmd_main(drive):
    shown = expect_controls(frame(), MAIN_CONTROLS)
    if drive not in shown:
        fail("the drive list reads %r, not the drive of %r" % (shown, drive))
    files = control(frame(), pyatspi.ROLE_LIST, "Files")
    if not states(files).contains(pyatspi.STATE_MULTISELECTABLE):
        fail("Files is not multiselectable")


def cmd_drive():
    """Prints the drive the main window's drive list shows."""
    print(control(frame(), pyatspi.ROLE_COMBO_BOX, "Drives").queryText().getText(0, -1))


def cmd_select(name):
    node = entry(name)
    if states(node).contains(pyatspi.STATE_SELECTED):
        fail("%r was selected before" % name)
    act(node, "Toggle")
    waited(lambda: True if states(entry(name)).contains(pyatspi.STATE_SELECTED) else None,
           "selected state on %r" % name)
    # As a click does, it became the current entry.
    if not states(entry(name)).contains(pyatspi.STATE_ACTIVE):
        fail("%r is selected but not the current entry" % name)


def cmd_press(window_name, button):
    role = pyatspi.ROLE_FRAME if window_name == "Tarnwick" else pyatspi.ROLE_DIALOG
    act(control(window(role, window_name), pyatspi.ROLE_PUSH_BUTTON, button), "Press")


def cmd_chooser(caption):
    expect_controls(window(pyatspi.ROLE_DIALOG, caption), CHOOSER_CONTROLS)


def bar_value(bar):
    return bar.queryValue().currentValue


def cmd_progress(caption, name):
    progress = window(pyatspi.ROLE_DIALOG, caption)
    texts = [c.name for c in children(progress) if c.getRole() == pyatspi.ROLE_LABEL]
    if name not in texts or "1 of 1" not in texts:
        fail("the progress window reads %s" % texts)
    bars = [c for c in children(progress) if c.getRole() == pyatspi.ROLE_PROGRESS_BAR]
    if len(bars) != 1:
        fail("the progress window holds %d progress bars" % len(bars))
    value = bars[0].queryValue()
    first = value.currentValue
    if not value.minimumValue <= first < value.maximumValue:
        fail("bar at %s of %s..%s" % (first, value.minimumValue, value.maximumValue))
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
    """The names of the buttons in the window's own caption bar, one a line, left to right."""
    controls = window_layout(caption, has_caption_bar)[1]
    bar_place = [control[2] for control in controls if control[3]][0]
    for shown in children(program()):
        if shown.name != caption or not states(shown).contains(pyatspi.STATE_SHOWING):
            continue
        for bar in children(shown):
            if extents(bar) == bar_place:
                buttons = [c for c in children(bar) if c.getRole() != pyatspi.ROLE_LABEL
                           and states(c).contains(pyatspi.STATE_SHOWING)]
                for button in sorted(buttons, key=lambda b: extents(b)[0]):
                    print(button.name)
                return
    fail("the caption bar of %r is gone" % caption)


def cmd_no_caption_bar(caption):
    # Read once its controls are there, so that a bar added late would be among them.
    bars = [control for control in window_layout(caption, bool)[1] if control[3]]
    if bars:
        fail("%r draws a caption bar of its own: %s" % (caption, bars))


if __name__ == "__main__":
    globals()["cmd_" + sys.argv[1]](*sys.argv[2:])
