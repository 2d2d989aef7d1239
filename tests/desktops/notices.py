#!/usr/bin/python3
"""Prints what the running program's windows say, read through the real accessibility bus: one
line per window it shows, its title, a tab, and the texts of its labels joined by " | ".

    notices.py      (the program must run with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)

Exits 77 when python3-pyatspi is missing."""
import sys

try:
    import pyatspi
except ImportError:
    print("python3-pyatspi is not installed (scripts/deps.sh --test installs it)", file=sys.stderr)
    sys.exit(77)


def texts(acc, out, depth=0):
    if acc is None or depth > 12:
        return
    try:
        if acc.getRole() == pyatspi.ROLE_LABEL and acc.name:
            out.append(acc.name)
        for child in acc:
            texts(child, out, depth + 1)
    except Exception:
        pass  # a window that goes while it is read


def main():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None or (app.name or "").lower() != "driftwall":
            continue
        for window in app:
            try:
                if window is None or not window.getState().contains(pyatspi.STATE_SHOWING):
                    continue
                said = []
                texts(window, said)
                print((window.name or "") + "\t" + " | ".join(said).replace("\n", " "))
            except Exception:
                continue


main()
