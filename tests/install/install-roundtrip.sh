#!/bin/sh
# Installs the build into a temporary prefix that already holds files of its
# own, checks what was put down, runs the installed uninstaller the way the
# program does (copied with its list into another folder and started there)
# and checks that the prefix is exactly as it was. Then the same with DESTDIR:
# the list names the final paths, not the staging ones.
#
# usage: install-roundtrip.sh BUILD_DIR CMAKE
set -eu
build=$1
cmake=${2:-cmake}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix with space"
fail() { echo "FAIL: $*" >&2; exit 1; }

# What was there before: a foreign file in bin, an empty applications folder.
mkdir -p "$prefix/bin" "$prefix/share/applications"
echo keep > "$prefix/bin/other-program"
snapshot() { (cd "$prefix" && find . | LC_ALL=C sort); }
snapshot > "$work/before"

"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log" || {
    cat "$work/install.log" >&2
    fail "cmake --install"
}

data="$prefix/share/melvarin"
for f in bin/melvarin bin/melvarin-cli \
         share/melvarin/Genres.ini share/melvarin/GenresTable.ini share/melvarin/Manual.html \
         share/melvarin/uninst.exe share/melvarin/uninst.ini \
         share/applications/melvarin.desktop share/icons/hicolor/scalable/apps/melvarin.svg \
         share/man/man1/melvarin.1.gz share/man/man1/melvarin-cli.1.gz \
         share/bash-completion/completions/melvarin-cli \
         share/metainfo/example.melvarin.Melvarin.metainfo.xml \
         share/doc/melvarin/copyright share/doc/melvarin/changelog.gz; do
    [ -f "$prefix/$f" ] || fail "not installed: $f"
done
[ -x "$data/uninst.exe" ] || fail "uninst.exe is not executable"
grep -qx "file $data/uninst.ini" "$data/uninst.ini" || fail "uninst.ini does not list itself"
grep -qx "file $data/uninst.exe" "$data/uninst.ini" || fail "uninst.ini does not list uninst.exe"
grep -qx "dir $data" "$data/uninst.ini" || fail "uninst.ini does not list the data folder"
grep -q "other-program" "$data/uninst.ini" && fail "uninst.ini lists a file it did not install"
grep -qx "dir $prefix/share/applications" "$data/uninst.ini" &&
    fail "uninst.ini lists a folder that existed before"
# Every installed file is listed.
(cd "$prefix" && find . -type f ! -name other-program) | while read -r f; do
    grep -qx "file $prefix/${f#./}" "$data/uninst.ini" || fail "not listed: $f"
done

# As the program does it: both files copied into a private folder, the copy
# started there without arguments and told the folder, which it removes.
run="$work/run"
mkdir -m 700 "$run"
cp "$data/uninst.exe" "$data/uninst.ini" "$run/"
(cd "$run" && MELVARIN_UNINSTALL_QUIET=1 MELVARIN_UNINSTALL_TEMP="$run" ./uninst.exe) ||
    fail "the uninstaller failed"
[ -e "$run" ] && fail "the uninstaller left its private folder"

snapshot > "$work/after"
diff -u "$work/before" "$work/after" || fail "the prefix differs after uninstalling"
[ "$(cat "$prefix/bin/other-program")" = keep ] || fail "a foreign file was changed"

# DESTDIR: the list names the final paths.
stage="$work/stage"
DESTDIR="$stage" "$cmake" --install "$build" --prefix /opt/melvarin-test > /dev/null ||
    fail "cmake --install with DESTDIR"
list="$stage/opt/melvarin-test/share/melvarin/uninst.ini"
[ -f "$list" ] || fail "no uninst.ini under DESTDIR"
grep -qx "file /opt/melvarin-test/bin/melvarin" "$list" || fail "DESTDIR list: wrong program path"
grep -q "$stage" "$list" && fail "DESTDIR list names the staging folder"

echo "install round trip: ok"
