#!/bin/sh
# Runs a test on a private session bus; when plasmashell is installed, under Xvfb with a real
# plasmashell on that bus (DW_TEST_PLASMASHELL=1 once it answers scripts).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != "--inside" ]; then
    if command -v plasmashell >/dev/null 2>&1 && command -v xvfb-run >/dev/null 2>&1; then
        # The pid namespace ends the daemons Plasma activates together with the test.
        exec xvfb-run -a -s "-noreset -screen 0 320x240x24 -nolisten tcp" \
            unshare --pid --fork --kill-child --mount-proc "$here/with-session-bus.sh" "$0" --inside "$@"
    fi
    exec "$here/with-session-bus.sh" "$@"
fi
shift
export XDG_RUNTIME_DIR="$XDG_CONFIG_HOME/../run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
QT_QPA_PLATFORM=xcb plasmashell --no-respawn >"$XDG_CONFIG_HOME/../plasmashell.log" 2>&1 &
plasma=$!
# plasmashell answers scripts a second or two after it starts.
i=0
until dbus-send --session --print-reply --dest=org.kde.plasmashell /PlasmaShell \
    org.kde.PlasmaShell.evaluateScript string:'print(desktops().length)' >/dev/null 2>&1; do
    i=$((i + 1))
    if [ $i -gt 600 ] || ! kill -0 $plasma 2>/dev/null; then
        echo "plasmashell did not come up:" >&2
        tail -20 "$XDG_CONFIG_HOME/../plasmashell.log" >&2
        kill $plasma 2>/dev/null || true
        exit 1
    fi
    sleep 0.1
done
status=0
DW_TEST_PLASMASHELL=1 "$@" || status=$?
kill $plasma 2>/dev/null || true
wait $plasma 2>/dev/null || true
exit $status
