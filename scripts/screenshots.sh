#!/usr/bin/env bash
# Takes the screenshots in docs/ of the real program on a real X server (Xvfb
# with the openbox window manager), at the program's own font, driving it with
# real key presses:
#   docs/screenshot.png                    the main window, a tagged file selected
#   docs/screenshot-fill.png               the fill dialog
#   docs/screenshot-settings-interface.png the settings dialog, page "Интерфейс"
#   docs/screenshot-settings-rename.png    the settings dialog, page "Переименование"
#   docs/screenshot-settings-options.png   the same page, its inner page "Опции"
#   docs/screenshot-about.png              the about box
# Each picture is the window with its frame as the window manager draws it.
#
# The keyboard has a Russian and a US layout, the Russian one active, as a
# Russian desktop has: the menus' access letters (Alt+П for "&Помощь") are
# then keys of the keyboard. Without it xdotool lends a spare key code to a
# Cyrillic letter for each press, and the program may see the press before
# the new key map, so the help menu did not always open and the about box
# never came. Every step waits for what it brings about (a window, a pop-up
# menu), bounded, instead of sleeping; a step that fails leaves a picture of
# the screen beside the message.
#
# Run as root (and where unshare(1) can make a mount namespace) the program
# sees a home of its own under an empty /home, and empty /tmp and /mnt, so
# the folder tree shows /home/user/Музыка and no other program's
# files or volumes.
#
# Usage: scripts/screenshots.sh [BUILD_DIR]   (default: build/, built already)
# Needs: xvfb, openbox, xdotool, wmctrl, x11-xkb-utils, imagemagick
# (scripts/install-deps.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
bin="$build/bin"
docs="$root/docs"
for tool in Xvfb openbox xdotool wmctrl setxkbmap import; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$bin/melvarin" ] || { echo "not built: $bin/melvarin" >&2; exit 1; }

# A mount namespace of its own with an empty /home (root only; elsewhere the
# home stays in the temporary folder).
if [ "$(id -u)" = 0 ] && [ -z "${MELVARIN_SHOTS_INNER:-}" ] &&
  unshare --mount --propagation private true 2>/dev/null; then
  exec unshare --mount --propagation private env MELVARIN_SHOTS_INNER=1 "$0" "$build"
fi

# Inside it the folders where other programs' files and volumes stand are
# empty, so the tree shows a tidy machine: /home, /tmp and /mnt (each a
# volume of its own, as on many desktops).
inner=""
if [ -n "${MELVARIN_SHOTS_INNER:-}" ]; then
  inner=1
  for dir in /home /tmp /mnt; do
    if [ -d "$dir" ]; then mount -t tmpfs -o size=64m tmpfs "$dir" || inner=""; fi
  done
fi

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Polls a command for up to fifteen seconds.
until_true() {
  for _ in $(seq 150); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}
fail() {
  import -window root "$build/screenshots-failure.png" 2>/dev/null || true
  echo "$1 (the screen: $build/screenshots-failure.png)" >&2
  exit 1
}

# A free display of its own, 24-bit colour.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
until_true test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"
HOME="$work" openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
until_true xprop -root _NET_SUPPORTING_WM_CHECK || fail "openbox did not start"
setxkbmap -layout ru,us || fail "setxkbmap could not set the layouts ru,us"

# The program's home: /home/user on the empty /home, or the temporary folder.
if [ -n "$inner" ]; then
  home=/home/user
else
  home="$work/home"
fi
mkdir -p "$home"
# Every program below, melvarin-cli too, keeps to this home.
export HOME="$home"
export XDG_CONFIG_HOME="$home/.config"
export XDG_DATA_HOME="$home/.local/share"
export SDL_AUDIODRIVER=dummy
export LC_ALL=C.UTF-8

# A small music folder with tagged files, and settings that open it.
music="$home/Музыка/Группа - Альбом"
mkdir -p "$music"
n=1
for title in Intro Morning Дорога Finale; do
  file="$music/0$n - $title.mp3"
  cp "$root/tests/data/notag.mp3" "$file"
  "$bin/melvarin-cli" set --title "$title" --artist "Группа" --album "Альбом" --year 2003 \
    --comment "Тест" --track "$n" --genre "Alternative Rock" "$file" >/dev/null
  n=$((n + 1))
done
cp "$root/tests/data/notag.mp3" "$music/05.mp3"
mkdir -p "$XDG_CONFIG_HOME/Melvarin"
cat >"$XDG_CONFIG_HOME/Melvarin/Melvarin.ini" <<EOF
[General]
DefaultDir=$music
Blending=0
RenameFileFormat=%7. %2 - %1
EOF
# Replacement lists, so the renaming page shows what they are for.
printf '_\r\nfeat.\r\n?\r\n' >"$XDG_CONFIG_HOME/Melvarin/ReplF.txt"
printf ' \r\nft.\r\n\r\n' >"$XDG_CONFIG_HOME/Melvarin/ReplT.txt"

"$bin/melvarin" "02 - Morning.mp3" >"$work/melvarin.log" 2>&1 &
melvarin=$!
pids+=($melvarin)

# The id of the visible window with exactly this title.
window() { xdotool search --onlyvisible --name "^$1\$" | head -n1; }
shown() { [ -n "$(window "$1")" ]; }
gone() { [ -z "$(window "$1")" ]; }
# Whether the window is the active one.
active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
# Whether a pop-up menu of the program is shown: a window of its own that the
# window manager does not manage.
popup_shown() {
  local managed id
  managed="$(wmctrl -l | awk '{ print $1 }')"
  for id in $(xdotool search --onlyvisible --pid "$melvarin" 2>/dev/null); do
    if ! grep -qi "^$(printf '0x%08x' "$id")\$" <<<"$managed"; then return 0; fi
  done
  return 1
}

until_true shown Melvarin || fail "the main window did not come"
main="$(window Melvarin)"
xdotool windowactivate --sync "$main"
until_true active "$main" || fail "the main window did not become active"
sleep 1  # the list fills and the tag panel shows the selected file

shoot() {  # window id, file
  import -frame -window "$1" "$docs/$2"
  echo "docs/$2"
}
key() { xdotool key --clearmodifiers "$@"; }
# Opens a dialog by its keys and waits for it (a picture once it is drawn).
open_dialog() {  # title, keys...
  local title="$1"
  shift
  key "$@"
  until_true shown "$title" || fail "\"$title\" did not open"
  sleep 0.3
}
close_dialog() {  # title
  key Escape
  until_true gone "$1" || fail "\"$1\" did not close"
  until_true active "$main" || fail "the main window did not become active again"
}

shoot "$main" screenshot.png

open_dialog 'Заполнение файлов информацией' ctrl+d
shoot "$(window 'Заполнение файлов информацией')" screenshot-fill.png
close_dialog 'Заполнение файлов информацией'

open_dialog 'Настройки' ctrl+p
shoot "$(window 'Настройки')" screenshot-settings-interface.png
close_dialog 'Настройки'

open_dialog 'Настройки' ctrl+o
shoot "$(window 'Настройки')" screenshot-settings-rename.png
# Its inner page "Опции": Tab takes the focus from the outer tabs to the inner
# ones, Right turns to the next inner page.
key Tab
sleep 0.2
key Right
sleep 0.3
shoot "$(window 'Настройки')" screenshot-settings-options.png
close_dialog 'Настройки'

# The about box: the menu "&Помощь" by its access key (Alt+П), then, once the
# menu is shown, its entry "О &программе" by its own (П).
key alt+Cyrillic_pe
until_true popup_shown || fail "the help menu did not open"
key Cyrillic_pe
until_true shown 'О программе' || fail "the about box did not open"
sleep 0.3
shoot "$(window 'О программе')" screenshot-about.png
close_dialog 'О программе'
