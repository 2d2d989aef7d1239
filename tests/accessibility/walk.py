#!/usr/bin/python3
"""Walks the accessibility tree of the running program's main window, page by page, through the
real accessibility bus, and fails on a control that has no accessible name.

    walk.py [--report]     (the program must be running with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)

With --report it prints the counts per page and the unnamed controls, and fails only when the
window cannot be found."""
import sys
import time

try:
    import pyatspi
except ImportError:
    print("python3-pyatspi is not installed (scripts/deps.sh --test installs it)", file=sys.stderr)
    sys.exit(77)

# What a user operates or reads as a unit; containers and plain text labels are not controls.
CONTROLS = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY,
    pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_SLIDER, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE,
    pyatspi.ROLE_LIST, pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_MENU, pyatspi.ROLE_PANEL,
    pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_COLUMN_HEADER, pyatspi.ROLE_SCROLL_BAR,
}
# Panels count only when they take the keyboard (a custom control drawn by the program itself).
FOCUSABLE_ONLY = {pyatspi.ROLE_PANEL}
# What a user operates; each is to be reached by the keyboard (its state says whether it takes the
# keyboard at all; the order is walked by the widget test KeyboardTest).
OPERATED = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY,
    pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_SLIDER, pyatspi.ROLE_TABLE, pyatspi.ROLE_PAGE_TAB_LIST,
}
# A table's rows: the first cells of each column are enough to tell whether rows are announced.
CELLS_PER_TABLE = 6


def frame_of_program(deadline):
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is None or (app.name or "").lower() != "driftwall":
                continue
            for child in app:
                if child is not None and child.getRole() == pyatspi.ROLE_FRAME:
                    if child.getState().contains(pyatspi.STATE_SHOWING):
                        return child
        time.sleep(0.2)
    return None


def showing(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def walk(acc, out, path=""):
    role = acc.getRole()
    here = path + "/" + acc.getRoleName()
    # Something shown that says nothing of what it is counts as a control without a name.
    if role == pyatspi.ROLE_UNKNOWN and showing(acc) and not name_of(acc):
        out.append((here, acc))
    elif role in CONTROLS and showing(acc):
        focusable = acc.getState().contains(pyatspi.STATE_FOCUSABLE)
        if role not in FOCUSABLE_ONLY or focusable:
            out.append((here, acc))
    if role in (pyatspi.ROLE_MENU_BAR,):
        return
    cells = 0
    for i in range(acc.childCount):
        c = acc.getChildAtIndex(i)
        if c is None:
            continue
        if c.getRole() == pyatspi.ROLE_TABLE_CELL:
            cells += 1
            if cells > CELLS_PER_TABLE:
                continue
        walk(c, out, here)


def side_buttons(frame):
    """The five page buttons of the side panel, top to bottom: push buttons at the window's left."""
    found = []

    def visit(acc):
        for i in range(acc.childCount):
            c = acc.getChildAtIndex(i)
            if c is None:
                continue
            if c.getRole() == pyatspi.ROLE_PUSH_BUTTON and showing(c):
                x, y, w, h = c.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
                if x < 60 and w >= 30 and y > 60:
                    found.append((y, c))
            visit(c)

    visit(frame)
    return [c for _, c in sorted(found, key=lambda p: p[0])]


def name_of(acc):
    return (acc.name or "").strip()


def main():
    report = "--report" in sys.argv
    frame = frame_of_program(time.time() + 60)
    if frame is None:
        print("the program's window is not on the accessibility bus", file=sys.stderr)
        return 2
    buttons = side_buttons(frame)
    if len(buttons) < 4:
        print("the side panel's page buttons are not found (%d)" % len(buttons), file=sys.stderr)
        return 2
    unnamed_total = 0
    pages = ["themes", "image lists", "options", "builder"]
    for page, button in zip(pages, buttons):
        button.queryAction().doAction(0)
        time.sleep(0.5)  # the bus reports the new page's objects as they are created
        controls = []
        walk(frame, controls)
        named = [(p, a) for p, a in controls if name_of(a)]
        unnamed = [(p, a) for p, a in controls if not name_of(a)]
        unnamed_total += len(unnamed)
        operated = [(p, a) for p, a in controls if a.getRole() in OPERATED]
        keyless = [(p, a) for p, a in operated if not a.getState().contains(pyatspi.STATE_FOCUSABLE)]
        print("page %-12s named %3d  unnamed %3d  operated %3d  not by keyboard %3d"
              % (page, len(named), len(unnamed), len(operated), len(keyless)))
        for p, a in keyless:
            print("    not by keyboard: %s %s" % (p, name_of(a)))
        if unnamed:
            for p, a in unnamed:
                x, y, w, h = a.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
                print("    unnamed: %s at %d,%d %dx%d (%s)" % (p, x, y, w, h, a.description or ""))
    if report:
        return 0
    return 1 if unnamed_total else 0


if __name__ == "__main__":
    sys.exit(main())
