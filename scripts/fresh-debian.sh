#!/usr/bin/env bash
# Release check: the Debian package on a fresh Debian 12 system.
#
#  1. builds the package (Release, prefix /usr) in build-deb/;
#  2. makes a minimal Debian 12 root with debootstrap, from the mirror apt's
#     own configuration names (and through its proxy, if it has one);
#  3. installs the package there with "apt-get install ./melvarin_*.deb",
#     which brings its dependencies and what it recommends;
#  4. runs melvarin-cli --version, a set and a show on a generated file (and
#     checks the tag's bytes), starts melvarin offscreen, then starts it on an
#     X server (Xvfb with openbox) and closes its window, which writes the
#     settings; last, removes the package with apt and checks that its files
#     are gone.
#
# Run as root (debootstrap and chroot need it), by hand or by the release
# check; it is not part of the test suite (it downloads a system, some
# minutes). Needs debootstrap (scripts/install-deps.sh installs it).
#
#   scripts/fresh-debian.sh            # the root goes when the check ends
#   KEEP_ROOT=1 scripts/fresh-debian.sh  # the root stays for a look
#   JOBS=2 scripts/fresh-debian.sh       # build with two jobs
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
suite=bookworm
step() { printf '\n== %s\n' "$*"; }
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "run as root (debootstrap, chroot)"
command -v debootstrap >/dev/null || fail "debootstrap is missing (scripts/install-deps.sh)"

# The mirror apt uses: the first "deb" source for the main archive, in either
# the one-line or the deb822 format; deb.debian.org when none is found.
mirror=$(
    {
        grep -hE '^\s*deb\s' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
            awk '{for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}'
        grep -hE '^\s*URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}'
    } | grep -v -- '-security' | head -n 1
)
mirror=${mirror:-http://deb.debian.org/debian}
proxy=$(apt-config shell P Acquire::http::Proxy | sed -n "s/^P='\(.*\)'$/\1/p")
if [ -n "$proxy" ]; then
    export http_proxy=$proxy
fi
echo "mirror: $mirror${proxy:+ (proxy $proxy)}"

step "building the package"
build="$here/build-deb"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target melvarin melvarin-cli melvarin_compressed_docs
rm -f "$build"/melvarin_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/melvarin_*.deb)
echo "package: $deb ($(du -k "$deb" | cut -f1) KB)"
lintian --fail-on error,warning "$deb" 2>/dev/null || fail "lintian"

root=$(mktemp -d /var/tmp/melvarin-debian.XXXXXX)
cleanup() {
    for m in "$root/dev/pts" "$root/proc"; do
        if mountpoint -q "$m" 2>/dev/null; then umount "$m"; fi
    done
    if [ -z "${KEEP_ROOT:-}" ]; then
        rm -rf --one-file-system "$root"
    else
        echo "the root stays: $root"
    fi
}
trap cleanup EXIT

step "debootstrap $suite (minbase) into $root"
start=$(date +%s)
debootstrap --variant=minbase "$suite" "$root" "$mirror" > "$root.log" 2>&1 || {
    tail -n 20 "$root.log" >&2
    fail "debootstrap"
}
rm -f "$root.log"
echo "done in $(($(date +%s) - start)) s, $(du -sm "$root" | cut -f1) MB"
mount -t proc proc "$root/proc"
mount -t devpts devpts "$root/dev/pts"
if [ -n "$proxy" ]; then
    echo "Acquire::http::Proxy \"$proxy\";" > "$root/etc/apt/apt.conf.d/01proxy"
fi
# The package lies in /tmp, which apt's download user may not read.
echo 'APT::Sandbox::User "root";' > "$root/etc/apt/apt.conf.d/01sandbox"
cp "$deb" "$root/tmp/"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

step "apt-get install ./$(basename "$deb")"
in_root apt-get update -qq
in_root sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./$(basename "$deb")" |
    tail -n 3
in_root dpkg -s melvarin | grep -E '^(Status|Version|Recommends):'
in_root dpkg -S /usr/bin/melvarin
in_root test -f /usr/share/qt6/translations/qtbase_ru.qm ||
    fail "Qt's Russian translation was not installed with the package"
in_root test -f /usr/share/bash-completion/completions/melvarin-cli || fail "no completion"

step "melvarin-cli"
in_root melvarin-cli --version
in_root sh -c 'head -c 4096 /dev/zero > /tmp/song.mp3'
in_root melvarin-cli set --title "Звезда" --artist "Кино" --year 1989 --track 3 /tmp/song.mp3
in_root melvarin-cli show /tmp/song.mp3
# The tag's bytes: "TAG", then the title in Windows-1251.
bytes=$(tail -c 128 "$root/tmp/song.mp3" | head -c 9 | od -An -tx1 | tr -d ' \n')
[ "$bytes" = 544147c7e2e5e7e4e0 ] || fail "tag bytes: $bytes"
echo "tag bytes: $bytes (TAG, Windows-1251)"

step "melvarin offscreen: a start"
in_root sh -c 'export HOME=/tmp/home-offscreen QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
    mkdir -p $HOME
    melvarin /tmp/song.mp3 > /tmp/offscreen.log 2>&1 &
    pid=$!
    i=0
    while [ ! -f $HOME/.local/share/Melvarin/journal.sqlite ] && [ $i -lt 200 ]; do
        kill -0 $pid 2>/dev/null || break
        sleep 0.1; i=$((i + 1))
    done
    sleep 2
    if ! kill -0 $pid 2>/dev/null; then
        wait $pid; echo "melvarin ended by itself: $?"; cat /tmp/offscreen.log; exit 1
    fi
    kill -TERM $pid; wait $pid || true
    echo "started, running after 2 s, ended with SIGTERM; its messages:"
    sort /tmp/offscreen.log | uniq -c'

step "melvarin on Xvfb with openbox: a start and a close"
in_root sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    xvfb xauth openbox wmctrl > /dev/null'
in_root sh -c 'export HOME=/tmp/home-x SDL_AUDIODRIVER=dummy
    mkdir -p $HOME
    # A display number the X server picks itself (others may be taken).
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> /tmp/xdisplay 2> /tmp/xvfb.log &
    xpid=$!
    i=0; while [ ! -s /tmp/xdisplay ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    export DISPLAY=:$(cat /tmp/xdisplay)
    openbox > /tmp/openbox.log 2>&1 &
    opid=$!
    i=0; while ! wmctrl -m > /dev/null 2>&1 && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    melvarin /tmp/song.mp3 > /tmp/x.log 2>&1 &
    pid=$!
    i=0; id=""
    while [ -z "$id" ] && [ $i -lt 300 ]; do
        id=$(wmctrl -lp 2>/dev/null | awk -v p=$pid "\$3 == p {print \$1; exit}")
        sleep 0.1; i=$((i + 1))
    done
    [ -n "$id" ] || { echo "no window"; cat /tmp/x.log; kill $pid $xpid; exit 1; }
    echo "window on $DISPLAY: $(wmctrl -l | grep "$id")"
    sleep 1
    wmctrl -i -c "$id"
    i=0; while kill -0 $pid 2>/dev/null && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
    if kill -0 $pid 2>/dev/null; then echo "did not close"; kill $pid $xpid; exit 1; fi
    wait $pid; status=$?
    kill $opid $xpid 2>/dev/null; wait
    echo "closed, exit status $status"
    test -f $HOME/.config/Melvarin/Melvarin.ini && echo "settings written: $HOME/.config/Melvarin/Melvarin.ini"
    echo "its messages:"; sort /tmp/x.log | uniq -c
    exit $status'

step "apt-get remove melvarin"
in_root sh -c 'DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq melvarin > /dev/null'
for f in /usr/bin/melvarin /usr/bin/melvarin-cli /usr/share/melvarin /usr/share/man/man1/melvarin.1.gz; do
    [ ! -e "$root$f" ] || fail "left after remove: $f"
done
echo "removed; its files are gone"

step "fresh Debian 12: ok"
