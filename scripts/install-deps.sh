#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need,
# and only those that are missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev clang-format
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libegl-dev libvulkan-dev
  libmpg123-dev libsdl2-dev libsqlite3-dev libtag1-dev
  sox lame ffmpeg python3-mutagen
  xvfb xauth fonts-dejavu-core
  ntfs-3g
  # Qt's own Russian texts (the standard buttons of message and input boxes)
  qt6-translations-l10n
  # a real X desktop: the screenshots in docs/ (scripts/screenshots.sh) and the
  # tests in tests/desktop (window manager, input, window titles, keyboard
  # layouts, screenshots)
  openbox xdotool x11-utils wmctrl x11-xkb-utils imagemagick
  # tests/desktop/hangfs.py: a drive that stops answering, for the stuck-file tests
  python3-fusepy
  # the package and its metadata: lintian on the .deb, the validators of the
  # software-centre entry and the desktop entry, bash-completion's helpers for
  # the completion test, and debootstrap for scripts/fresh-debian.sh
  lintian appstream desktop-file-utils bash-completion debootstrap
  # the benchmarks' network run: a share over sshfs from an sshd on 127.0.0.1
  openssh-server sshfs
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

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
