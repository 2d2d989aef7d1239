#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages Driftwall needs when they are missing:
#   scripts/deps.sh          what building and running it need (scripts/run)
#   scripts/deps.sh --test   that and what the test suite needs besides (scripts/test, CI)
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-translations-l10n qt6-wayland
    libzip-dev zlib1g-dev libjpeg-dev
    qt6-webengine-dev libxcb1-dev libglib2.0-dev libwayland-dev wayland-protocols
    fonts-dejavu-core
    dpkg-dev file
)
if [ "${1:-}" = "--test" ]; then
    packages+=(
        zipcmp zipmerge ziptool liblzma-dev
        libgtest-dev googletest
        xvfb xauth x11-apps x11-utils x11-xserver-utils dbus imagemagick libvips-tools openbox trayer xdotool
        appstream desktop-file-utils man-db util-linux
        clang-14 libfuzzer-14-dev
        libglib2.0-bin feh xwallpaper
        gsettings-desktop-schemas cinnamon-desktop-data mate-desktop-common mate-screensaver-common dconf-gsettings-backend
        dbus-bin xfconf libxfconf-0-3
        sway swaybg grim
        plasma-workspace plasma-desktop qtdeclarative5-dev kwin-wayland python3-pil qtwayland5 libkf5screen-bin
        caja marco cinnamon nemo gnome-shell
        at-spi2-core python3-pyatspi python3-dbusmock
        conky-std
    )
elif [ -n "${1:-}" ]; then
    echo "usage: scripts/deps.sh [--test]" >&2
    exit 2
fi
# npm fetches Ruffle; a Node.js installed some other way brings its own npm.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

fetch_ruffle() {
    # The pinned Ruffle from the npm registry, unpacked into a cache folder that the build installs
    # from; nothing is fetched when the program runs.
    local here version cache dir tmp
    here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
    version="$(tr -d '[:space:]' <"$here/ruffle.version")"
    cache="${DRIFTWALL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/driftwall}"
    dir="$cache/ruffle/$version"
    [ -f "$dir/ruffle.js" ] && return 0
    echo "Fetching Ruffle $version with npm into $dir"
    mkdir -p "$cache/ruffle"
    tmp="$(mktemp -d "$cache/ruffle/.fetch.XXXXXX")"
    (cd "$tmp" && npm pack --silent "@ruffle-rs/ruffle@$version" >/dev/null && tar xzf ruffle-rs-ruffle-"$version".tgz)
    rm -rf "$dir"
    mv "$tmp/package" "$dir"
    rm -rf "$tmp"
}

if [ ${#missing[@]} -eq 0 ]; then
    fetch_ruffle
    exit 0
fi

echo "Installing missing packages: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        sudo="sudo"
    else
        echo "These packages are missing and sudo is not available: ${missing[*]}" >&2
        echo "Install them as root, then run this command again." >&2
        exit 1
    fi
fi
export DEBIAN_FRONTEND=noninteractive
# Another install may hold the package lock for a while: wait for it instead of failing.
$sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
$sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
fetch_ruffle
