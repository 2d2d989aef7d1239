#!/usr/bin/env bash
# The program from a start with default settings, on a private X session with the accessibility
# bus, walked by walk.py: run.sh <staged installation> [walk.py options]
set -euo pipefail
stage="$1"
shift
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tmp="$(mktemp -d)"
# Not exec'd below: the trap must outlive the session for the copy to go.
trap 'rm -rf "$tmp"' EXIT
cp -r "$stage/." "$tmp/Driftwall"
export DRIFTWALL_HOME="$tmp/Driftwall" DRIFTWALL_REGISTRY="$tmp/registry" DRIFTWALL_DESKTOP=emulated
export DRIFTWALL_MESSAGE_LOG="$tmp/messages.log" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data"
export XDG_CACHE_HOME="$tmp/cache" HOME="$tmp/home" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
mkdir -p "$HOME"
"$here/../player/xsession.sh" bash -c '
    "$0/Driftwall/driftwall" >"$0/out.log" 2>&1 &
    pid=$!
    rc=0
    /usr/bin/python3 "$1" "${@:2}" || rc=$?
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    exit $rc' "$tmp" "$here/walk.py" "$@"
