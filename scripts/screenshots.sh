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
# Usage: scripts/screenshots.sh [BUILD_DIR]   (default: build/, built already)
# Needs: xvfb, openbox, xdotool, imagemagick (scripts/install-deps.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
bin="$build/bin"
docs="$root/docs"
for tool in Xvfb openbox xdotool import; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$bin/melvarin" ] || { echo "not built: $bin/melvarin" >&2; exit 1; }

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Polls a command for up to ten seconds.
until_true() {
  for _ in $(seq 100); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "timed out: $*" >&2
  return 1
}

# A free display of its own, 24-bit colour.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
until_true test -s "$work/display"
export DISPLAY=":$(head -n1 "$work/display")"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
until_true xprop -root _NET_SUPPORTING_WM_CHECK

# A small music folder with tagged files, and settings that open it.
music="$work/Music/Album"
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
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME/Melvarin"
cat >"$XDG_CONFIG_HOME/Melvarin/Melvarin.ini" <<EOF
[General]
DefaultDir=$music
Blending=0
RenameFileFormat=%7. %2 - %1
EOF

export HOME="$work"
export SDL_AUDIODRIVER=dummy
export LC_ALL=C.UTF-8
"$bin/melvarin" "02 - Morning.mp3" >"$work/melvarin.log" 2>&1 &
pids+=($!)

# The id of the visible window with exactly this title.
window() { xdotool search --onlyvisible --name "^$1" | head -n1; }
main=""
until_true bash -c "xdotool search --onlyvisible --name '^Melvarin\$'"
main="$(window Melvarin)"
xdotool windowactivate --sync "$main"
sleep 1  # the list fills and the tag panel shows the selected file

shoot() {  # window id, file
  import -frame -window "$1" "$docs/$2"
  echo "docs/$2"
}
key() { xdotool key --clearmodifiers "$@"; }

shoot "$main" screenshot.png

key ctrl+d
until_true bash -c "xdotool search --onlyvisible --name '^Заполнение файлов информацией'"
sleep 0.3
shoot "$(window 'Заполнение файлов информацией')" screenshot-fill.png
key Escape
until_true bash -c "! xdotool search --onlyvisible --name '^Заполнение файлов информацией'"

key ctrl+p
until_true bash -c "xdotool search --onlyvisible --name '^Настройки'"
sleep 0.3
shoot "$(window 'Настройки')" screenshot-settings-interface.png
key Escape
until_true bash -c "! xdotool search --onlyvisible --name '^Настройки'"

key ctrl+o
until_true bash -c "xdotool search --onlyvisible --name '^Настройки'"
sleep 0.3
shoot "$(window 'Настройки')" screenshot-settings-rename.png
# Its inner page "Опции": Tab takes the focus from the outer tabs to the inner
# ones, Right turns to the next inner page.
key Tab
sleep 0.2
key Right
sleep 0.3
shoot "$(window 'Настройки')" screenshot-settings-options.png
key Escape
until_true bash -c "! xdotool search --onlyvisible --name '^Настройки'"

# The about box: the menu "&Помощь" by its access key (Alt+П), then its entry
# "О &программе" by its own (П).
xdotool windowactivate --sync "$main"
key alt+Cyrillic_pe
sleep 0.3
key Cyrillic_pe
until_true bash -c "xdotool search --onlyvisible --name '^О программе'"
sleep 0.3
shoot "$(window 'О программе')" screenshot-about.png
key Escape
