#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Vextrell
# needs, and nothing when they are all there already. Uses sudo only when not
# running as root. When another program holds the package manager's lock (a
# fresh machine often updates itself at boot), it says so and waits for it,
# up to VEXTRELL_PACKAGE_LOCK_TIMEOUT seconds (600).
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
  # GNOME Shell (headless, with its Xwayland) and its AppIndicator extension, the
  # notification area GNOME users add, for the e2e tests of life in the tray there
  gnome-shell gnome-shell-extension-appindicator
  # reading the text of tooltips and menus off the screen in the e2e tests
  tesseract-ocr tesseract-ocr-eng
  # tests: locale sources for the date and time formats, PDF inspection
  locales poppler-utils
  # installing and packaging: entry and metainfo validators, manual pages, the .deb tools
  desktop-file-utils appstream man-db dpkg-dev fakeroot lintian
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

# The locks that apt and dpkg take: whoever holds one of them is installing
# or updating. VEXTRELL_PACKAGE_LOCKS names others (for the tests).
read -r -a LOCKS <<<"${VEXTRELL_PACKAGE_LOCKS:-/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock}"
LOCK_TIMEOUT=${VEXTRELL_PACKAGE_LOCK_TIMEOUT:-600}

# The first "FILE PID" of LOCKS that a process holds. apt and dpkg take
# fcntl locks, which no command can try without taking them for good, so
# the kernel's table of held locks (/proc/locks, readable by every user) is
# searched for each file's device and inode.
held_lock() {
  local file dev id pid
  for file in "${LOCKS[@]}"; do
    dev=$(stat -c %d "$file" 2>/dev/null) || continue
    # As the kernel writes it: major and minor in hex, then the inode.
    id=$(printf '%02x:%02x:%s' $(((dev >> 8) & 0xfff)) $(((dev & 0xff) | ((dev >> 12) & 0xfff00))) \
      "$(stat -c %i "$file")")
    # "N: TYPE ADVISORY MODE PID DEV:INODE START END"; a waiter's line has "->".
    pid=$(awk -v id="$id" '$2 != "->" && $6 == id { print $5; exit }' /proc/locks 2>/dev/null)
    if [ -n "$pid" ]; then
      echo "$file $pid"
      return 0
    fi
  done
  return 1
}

# "FILE is held by process PID (NAME)" for a "FILE PID" of held_lock.
holder_text() {
  local file pid
  read -r file pid <<<"$1"
  echo "$file is held by process $pid ($(cat "/proc/$pid/comm" 2>/dev/null || echo "gone"))"
}

wait_for_package_lock() {
  local holder start=$SECONDS
  holder=$(held_lock) || return 0
  echo "Waiting for the package manager: $(holder_text "$holder")"
  while holder=$(held_lock); do
    if [ $((SECONDS - start)) -ge "$LOCK_TIMEOUT" ]; then
      echo "The package manager is still busy after $((SECONDS - start)) s: $(holder_text "$holder")." \
        "Run this again when it is done." >&2
      exit 1
    fi
    sleep 1
  done
  echo "The package manager is free (waited $((SECONDS - start)) s)"
}

# apt-get once the package manager is free; should another program take the
# lock in between, apt-get itself waits for it as long.
apt_get() {
  wait_for_package_lock
  $SUDO apt-get -o DPkg::Lock::Timeout="$LOCK_TIMEOUT" "$@"
}

echo "Installing missing packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
