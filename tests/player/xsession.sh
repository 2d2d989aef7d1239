#!/usr/bin/env bash
# Runs a command in a private X session: Xvfb, openbox as the window manager and a session bus,
# all ended afterwards. DW_XSCREENS="WxH+X+Y ..." splits the screen into monitors.
set -euo pipefail
size="${DW_XVFB_SIZE:-1280x720}"
tmp="$(mktemp -d)"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$tmp"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 "${size}x24" -noreset -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -s "$tmp/display" ] && break; sleep 0.05; done
[ -s "$tmp/display" ] || { echo "Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/display")"

if [ -n "${DW_XSCREENS:-}" ]; then
    n=0
    for m in $DW_XSCREENS; do
        w="${m%%x*}"; rest="${m#*x}"; h="${rest%%+*}"; pos="${rest#*+}"
        xrandr --setmonitor "dw$n" "$w/0x$h/0+${pos%%+*}+${pos#*+}" "$([ $n -eq 0 ] && echo screen || echo none)" >/dev/null
        n=$((n + 1))
    done
fi

HOME="$tmp" openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.05; done

export QT_QPA_PLATFORM=xcb
# The program's single-instance socket lives here: one of our own, never the user's.
mkdir -m 0700 "$tmp/runtime"
export XDG_RUNTIME_DIR="$tmp/runtime"
unset WAYLAND_DISPLAY
if command -v dbus-run-session >/dev/null 2>&1; then
    dbus-run-session -- "$@"
else
    "$@"
fi
