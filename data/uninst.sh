#!/bin/sh
# Melvarin's uninstaller, installed as "uninst.exe" beside "uninst.ini".
#
# The program copies both files into a private folder it makes for the run
# (mode 0700, in the temporary folder) and starts this copy there, naming that
# folder in MELVARIN_UNINSTALL_TEMP; the copy removes its folder when done. It
# can also be run in place. It reads uninst.ini from its own folder
# and removes exactly what that list names, and nothing else:
#   file PATH   removed when it is a file or a symbolic link;
#   dir PATH    removed when it is an empty folder (the installation created it).
# Lines of any other kind, relative paths and paths with a ".." part are
# skipped. Files the user cannot remove (an installation under /usr, say) are
# reported and left; the exit status is then 1.
# Settings and replacement lists in ~/.config/Melvarin belong to the user and
# stay.

here=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd) || exit 1
list="$here/uninst.ini"

# The private folder of the run goes at the end: the two copies, then the
# folder itself when nothing else is in it. Only the folder the program named,
# and only when this copy runs from it.
private=""
if [ -n "$MELVARIN_UNINSTALL_TEMP" ]; then
    private=$(CDPATH= cd -- "$MELVARIN_UNINSTALL_TEMP" 2>/dev/null && pwd) || private=""
fi
finish() {
    if [ -n "$private" ] && [ "$private" = "$here" ]; then
        rm -f -- "$here/uninst.exe" "$here/uninst.ini"
        rmdir -- "$here" 2>/dev/null || true
    fi
    exit "$1"
}

say() {
    printf '%s\n' "$1" >&2
    if [ -z "$MELVARIN_UNINSTALL_QUIET" ] && command -v notify-send >/dev/null 2>&1; then
        notify-send "Melvarin" "$1" >/dev/null 2>&1 || true
    fi
}

if [ ! -f "$list" ]; then
    say "Список удаляемых файлов не найден: $list"
    finish 1
fi

# The list is read once, whole, before anything is removed: the installed copy
# of it is among the files to remove.
content=$(cat -- "$list") || finish 1

safe_path() {
    case "$1" in
        /*) ;;
        *) return 1 ;;
    esac
    case "/$1/" in
        */../*) return 1 ;;
    esac
    return 0
}

pass() {
    kind_wanted=$1
    printf '%s\n' "$content" | while IFS= read -r line; do
        kind=${line%% *}
        path=${line#* }
        [ "$kind" = "$kind_wanted" ] || continue
        [ "$path" != "$line" ] || continue
        safe_path "$path" || continue
        case "$kind" in
            file)
                if [ -L "$path" ] || [ -f "$path" ]; then
                    rm -f -- "$path" || echo "$path"
                fi
                ;;
            dir)
                if [ -d "$path" ] && [ ! -L "$path" ]; then
                    rmdir -- "$path" 2>/dev/null || true
                fi
                ;;
        esac
    done
}

left=$(pass file)
pass dir >/dev/null

if [ -n "$left" ]; then
    say "Melvarin удален не полностью. Не удалось удалить:
$left"
    finish 1
fi
say "Melvarin удален."
finish 0
