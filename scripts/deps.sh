#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages Driftwall needs to build, test and run, when they are missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6
    libzip-dev zipcmp zipmerge ziptool
    libjpeg-dev
    libgtest-dev googletest
    xvfb xauth x11-apps imagemagick libvips-tools openbox trayer
    fonts-dejavu-core
    libxcb1-dev libglib2.0-dev libglib2.0-bin x11-utils feh xwallpaper
    gsettings-desktop-schemas cinnamon-desktop-data mate-desktop-common dconf-gsettings-backend
    dbus dbus-bin xfconf libxfconf-0-3
    sway swaybg grim util-linux
    plasma-workspace plasma-desktop
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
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
