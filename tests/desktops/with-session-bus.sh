#!/bin/sh
# Runs a test on a private session bus whose activated services (xfconfd) keep their files in a
# temporary folder of their own.
set -eu
tmp=$(mktemp -d)
# xfconfd saves its channels when the bus goes away, so it may still be writing there as the bus
# ends: the folder is removed once nothing writes into it any more (10 s at most), and the test's
# own result is what the run reports.
cleanup() {
    i=0
    until rm -rf "$tmp" 2>/dev/null || [ $i -ge 100 ]; do
        i=$((i + 1))
        sleep 0.1
    done
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
rc=0
dbus-run-session -- "$@" || rc=$?
exit $rc
