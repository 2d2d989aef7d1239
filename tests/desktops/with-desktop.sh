#!/bin/sh
# Runs a test in a private X session (Xvfb) with a real desktop and icons on it, on a private
# session bus:  with-desktop.sh DESKTOP command...
#   openbox  openbox alone (no desktop program)
#   plasma   plasmashell with openbox, as a KDE session
#   xfce     xfdesktop with xfwm4
#   mate     caja with marco
#   cinnamon cinnamon-session: cinnamon (its own compositing window manager), nemo-desktop and the
#            settings daemons, csd-background drawing the wallpaper
#   wayland_plasma  plasmashell in a headless KWin Wayland session (kwin_wayland --virtual), no X
#            server, two outputs side by side, the second turned to portrait and scaled by 2:
#            DW_TEST_WAYLAND names KWin's socket and DW_TEST_SHOT a command that saves KWin's own
#            picture of all outputs (ScreenShot2), in the desktop's coordinates, to the file it is given
#   wayland_gnome  GNOME Shell as a headless Wayland compositor (one virtual monitor, no X server),
#            on a system bus of its own: DW_TEST_WAYLAND and DW_TEST_SHOT as for wayland_plasma
# The test learns the desktop from DW_TEST_DESKTOP, the icons' folder from DW_TEST_ICONS and the
# session's own folders from DW_TEST_SESSION (VAR=value ...); when the desktop is not installed, the
# command runs without them (and skips).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
desktop=$1
shift
case $desktop in
openbox) needs="openbox feh" ;;
plasma) needs="openbox plasmashell" ;;
xfce) needs="xfwm4 xfdesktop xfconf-query" ;;
mate) needs="marco caja gsettings" ;;
cinnamon) needs="cinnamon-session cinnamon nemo-desktop csd-background gsettings" ;;
wayland_plasma) needs="kwin_wayland plasmashell kscreen-doctor dbus-update-activation-environment /usr/bin/python3" ;;
wayland_gnome) needs="gnome-shell gsettings dbus-daemon dbus-update-activation-environment /usr/bin/python3" ;;
*) echo "unknown desktop $desktop" >&2; exit 2 ;;
esac
if [ "${DW_DESKTOP_INSIDE:-}" != 1 ]; then
    case $desktop in wayland_*) ;; *) needs="$needs xvfb-run xdotool import" ;; esac
    for p in $needs; do
        command -v "$p" >/dev/null 2>&1 || { echo "$p is not installed: $desktop is not tried"; exec "$@"; }
    done
    export DW_DESKTOP_INSIDE=1
    case $desktop in wayland_*)
        if ! /usr/bin/python3 -c 'import dbus, PIL' 2>/dev/null; then
            echo "python3 has no dbus or PIL for the compositor's screenshots: $desktop is not tried"
            exec "$@"
        fi
        # The GNOME session hides the machine's logind in its own mount namespace.
        if [ $desktop = wayland_gnome ] && [ "$(id -u)" != 0 ]; then
            echo "GNOME Shell runs here only as root: $desktop is not tried"
            exec "$@"
        fi
        unset DISPLAY WAYLAND_DISPLAY
        exec unshare --pid --net --fork --kill-child --mount-proc "$here/with-session-bus.sh" "$0" "$desktop" "$@"
        ;;
    esac
    # The pid namespace ends the daemons the desktop activates together with the test. The network
    # namespace keeps the desktop's abstract sockets to itself (X clients then reach Xvfb through its
    # socket file).
    exec xvfb-run -a -s "-noreset -screen 0 1024x768x24 -nolisten tcp" \
        unshare --pid --net --fork --kill-child --mount-proc "$here/with-session-bus.sh" "$0" "$desktop" "$@"
fi

# Session managers listen on /tmp/.ICE-unix/<pid>, and pids repeat in every pid namespace: two
# desktops at once (parallel runs) would meet there. The mount stays in this namespace; the abstract
# socket of the same name is in the network namespace of our own.
if [ "$(id -u)" = 0 ] && mkdir -p /tmp/.ICE-unix 2>/dev/null; then
    mount -t tmpfs -o mode=1777 tmpfs /tmp/.ICE-unix 2>/dev/null || true
fi
top="$XDG_CONFIG_HOME/.."
export XDG_RUNTIME_DIR="$top/run"
mkdir -p "$XDG_RUNTIME_DIR" "$top/Desktop" && chmod 700 "$XDG_RUNTIME_DIR"
# The desktops make their user folders under HOME; dconf's service, started by the bus, must flag
# its changes where its readers look.
export HOME="$top"
dbus-update-activation-environment HOME XDG_RUNTIME_DIR
echo "XDG_DESKTOP_DIR=\"$top/Desktop\"" >"$XDG_CONFIG_HOME/user-dirs.dirs"
for n in one two three; do
    printf '[Desktop Entry]\nType=Application\nName=%s\nExec=true\nIcon=folder\n' $n >"$top/Desktop/$n.desktop"
    chmod 755 "$top/Desktop/$n.desktop"
done
pids=""
# Waits until `what` holds, at most 60 s.
until_true() {
    i=0
    until eval "$1" >/dev/null 2>&1; do
        i=$((i + 1))
        if [ $i -gt 600 ]; then
            echo "$desktop did not come up ($1):" >&2
            tail -n 20 "$top"/*.log >&2 || true
            exit 1
        fi
        sleep 0.1
    done
}
case $desktop in
openbox | plasma)
    openbox --sm-disable >"$top/wm.log" 2>&1 &
    pids="$pids $!"
    until_true "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window"
    ;;
xfce)
    xfwm4 --compositor=off >"$top/wm.log" 2>&1 &
    pids="$pids $!"
    until_true "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window"
    ;;
mate)
    marco --no-composite >"$top/wm.log" 2>&1 &
    pids="$pids $!"
    until_true "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window"
    ;;
esac
case $desktop in
plasma)
    export XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5 DESKTOP_SESSION=plasma KDE_FULL_SESSION=true
    QT_QPA_PLATFORM=xcb plasmashell --no-respawn >"$top/desktop.log" 2>&1 &
    pids="$pids $!"
    until_true "dbus-send --session --print-reply --dest=org.kde.plasmashell /PlasmaShell \
        org.kde.PlasmaShell.evaluateScript string:'print(desktops().length)'"
    until_true "xdotool search --onlyvisible --class plasmashell"
    ;;
xfce)
    export XDG_CURRENT_DESKTOP=XFCE
    xfdesktop >"$top/desktop.log" 2>&1 &
    pids="$pids $!"
    until_true "xdotool search --onlyvisible --class xfdesktop"
    until_true "xfconf-query -c xfce4-desktop -l | grep -q last-image"
    ;;
mate)
    export XDG_CURRENT_DESKTOP=MATE
    caja -n --force-desktop >"$top/desktop.log" 2>&1 &
    pids="$pids $!"
    until_true "xdotool search --onlyvisible --class caja"
    ;;
wayland_plasma)
    export XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5 DESKTOP_SESSION=plasma KDE_FULL_SESSION=true \
        XDG_SESSION_TYPE=wayland
    # The installed binary carries a capability that cannot be raised here, and KWin loads its own Qt
    # platform only when it runs under the name kwin_wayland.
    mkdir -p "$top/bin"
    cp "$(command -v kwin_wayland)" "$top/bin/kwin_wayland"
    # KWin starts plasmashell on its socket, once the outputs are laid out (plasmashell does not follow
    # a turn of its screen); what the bus starts for plasmashell (kactivitymanagerd) needs the socket
    # too.
    printf '#!/bin/sh\nuntil [ -e "%s/outputs" ]; do sleep 0.1; done\ndbus-update-activation-environment WAYLAND_DISPLAY QT_QPA_PLATFORM=wayland\nexport QT_QPA_PLATFORM=wayland\nexec plasmashell --no-respawn >"%s/desktop.log" 2>&1\n' "$top" "$top" >"$top/bin/plasma"
    chmod 755 "$top/bin/plasma"
    cp "$here/kwinshot.py" "$top/bin/kwinshot.py"
    # KWin takes screenshots only with OpenGL compositing (software GL here); a bench may take the
    # cheaper QPainter (DW_KWIN_COMPOSE=Q).
    KWIN_COMPOSE=${DW_KWIN_COMPOSE:-O2} KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 "$top/bin/kwin_wayland" --virtual \
        --width 1024 --height 768 --output-count 2 --socket wayland-dw "$top/bin/plasma" >"$top/wm.log" 2>&1 &
    pids="$pids $!"
    export DW_TEST_WAYLAND="$XDG_RUNTIME_DIR/wayland-dw" DW_TEST_SHOT="/usr/bin/python3 $top/bin/kwinshot.py"
    # The second output turned to portrait and scaled by 2 (384x512 on the desktop).
    kscreen() { WAYLAND_DISPLAY=$DW_TEST_WAYLAND QT_QPA_PLATFORM=wayland kscreen-doctor "$@"; }
    until_true "kscreen -o | grep -q Virtual-1"
    kscreen output.Virtual-1.rotation.left output.Virtual-1.scale.2 >"$top/kscreen.log" 2>&1
    until_true "kscreen -o | grep Virtual-1 | grep -q 384x512"
    touch "$top/outputs"
    # A desktop on each output.
    until_true "dbus-send --session --print-reply --dest=org.kde.plasmashell /PlasmaShell \
        org.kde.PlasmaShell.evaluateScript string:'print(desktops().length)' | grep -q 'string \"2'"
    ;;
wayland_gnome)
    export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland
    # Nothing of the machine's own session: without logind's seats the shell takes no login manager,
    # and what it asks on the system bus (UPower, ...) goes to a bus of its own, where nobody answers.
    [ ! -d /run/systemd ] || mount -t tmpfs tmpfs /run/systemd
    printf '<busconfig><type>system</type><listen>unix:path=%s/system_bus</listen><auth>EXTERNAL</auth>\n<policy context="default"><allow user="*"/><allow send_destination="*"/><allow receive_sender="*"/><allow own="*"/></policy></busconfig>\n' "$top" >"$top/system-bus.conf"
    dbus-daemon --config-file="$top/system-bus.conf" --fork --print-pid >"$top/system-bus.pid"
    pids="$pids $(cat "$top/system-bus.pid")"
    export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$top/system_bus"
    dbus-update-activation-environment DBUS_SYSTEM_BUS_ADDRESS XDG_CURRENT_DESKTOP
    # The shell starts in its overview, which shows the background only small and dimmed: a mode
    # without it shows the desktop as a user sees it once the overview is closed.
    # The shell reads modes from the system's data folders only.
    mkdir -p "$top/shell/gnome-shell/modes" "$top/bin"
    echo '{"parentMode": "user", "hasOverview": false, "showWelcomeDialog": false}' \
        >"$top/shell/gnome-shell/modes/driftwall-test.json"
    cp "$here/gnomeshot.py" "$top/bin/gnomeshot.py"
    XDG_DATA_DIRS="$top/shell:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" gnome-shell --headless --wayland --no-x11 --virtual-monitor 1024x768 --wayland-display wayland-dw \
        --mode=driftwall-test >"$top/wm.log" 2>&1 &
    pids="$pids $!"
    export DW_TEST_WAYLAND="$XDG_RUNTIME_DIR/wayland-dw" DW_TEST_SHOT="/usr/bin/python3 $top/bin/gnomeshot.py"
    until_true "[ -S $DW_TEST_WAYLAND ] && /usr/bin/python3 $top/bin/gnomeshot.py $top/first.png"
    ;;
cinnamon)
    export XDG_CURRENT_DESKTOP=X-Cinnamon DESKTOP_SESSION=cinnamon XDG_SESSION_DESKTOP=cinnamon
    # nemo-desktop refuses root unless told otherwise (a container's tests run as root).
    gsettings set org.nemo.preferences treat-root-as-normal true
    # The session starts what a login starts; csd-background draws only once it says it runs.
    cinnamon-session --session cinnamon >"$top/desktop.log" 2>&1 &
    pids="$pids $!"
    until_true "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window"
    until_true "xdotool search --onlyvisible --class nemo-desktop"
    ;;
esac
status=0
# The desktop's data folder, where a desktop finds what the program installs for it (Plasma's
# wallpaper packages), in DW_TEST_DATA_HOME: the test's own folders replace the XDG ones.
DW_TEST_DESKTOP=$desktop DW_TEST_ICONS="$top/Desktop" DW_TEST_DATA_HOME="$XDG_DATA_HOME" \
    DW_TEST_SESSION="XDG_CONFIG_HOME=$XDG_CONFIG_HOME XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR" "$@" || status=$?
for p in $pids; do kill "$p" 2>/dev/null || true; done
exit $status
