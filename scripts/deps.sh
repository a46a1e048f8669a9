#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Vextrell
# needs, and nothing when they are all there already. Uses sudo only when not
# running as root.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-svg-dev libgl-dev libxkbcommon-dev libxcb1-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # fuzzing
  clang libclang-rt-14-dev
  # running without a desktop: virtual display, window manager, notification area
  xvfb openbox trayer x11-utils xdotool imagemagick dbus-x11 dbus-bin fonts-dejavu-core
  # Wayland sessions: Qt's wayland plugin, a headless compositor, its X server
  qt6-wayland weston xwayland
  # the other kind of notification area: xfce4-panel's, a StatusNotifierItem host
  # (its settings come through the xfconf daemon), and the icon theme that
  # installed icons join
  xfce4-panel xfconf hicolor-icon-theme
  # reading the text of tooltips and menus off the screen in the e2e tests
  tesseract-ocr tesseract-ocr-eng
  # tests: locale sources for the date and time formats, PDF inspection
  locales poppler-utils
  # installing and packaging: entry and metainfo validators, manual pages, the .deb tools
  desktop-file-utils appstream man-db dpkg-dev fakeroot
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing missing packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
