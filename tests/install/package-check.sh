#!/bin/sh
# Builds the Debian package of the build into a temporary folder, for /usr as
# a release does (the program's compiled-in data folder does not matter to
# the checks), and checks it: lintian at its default level reports no error
# and no warning; the package recommends Qt's translations; it holds the
# manual pages, the completion, the software-centre entry, the copyright and
# the changelog of its own version, and not the uninstaller pair.
#
# usage: package-check.sh BUILD_DIR CPACK
set -eu
build=$1
cpack=${2:-cpack}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work" \
    -D CPACK_PACKAGING_INSTALL_PREFIX=/usr > "$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    fail "cpack"
}
deb=$(ls "$work"/melvarin_*.deb)
version=$(dpkg-deb -f "$deb" Version)

# lintian warns about running as root; its tags go to stdout.
lintian --fail-on error,warning "$deb" > "$work/lintian.log" 2>/dev/null || {
    cat "$work/lintian.log" >&2
    fail "lintian reports errors or warnings"
}
cat "$work/lintian.log"

dpkg-deb -f "$deb" Recommends | grep -qw qt6-translations-l10n ||
    fail "the package does not recommend qt6-translations-l10n"

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./||' > "$work/contents"
for f in usr/bin/melvarin usr/bin/melvarin-cli \
         usr/share/man/man1/melvarin.1.gz usr/share/man/man1/melvarin-cli.1.gz \
         usr/share/bash-completion/completions/melvarin-cli \
         usr/share/metainfo/example.melvarin.Melvarin.metainfo.xml \
         usr/share/applications/melvarin.desktop \
         usr/share/doc/melvarin/copyright usr/share/doc/melvarin/changelog.gz \
         usr/share/melvarin/Genres.ini usr/share/melvarin/GenresTable.ini; do
    grep -qx "$f" "$work/contents" || fail "not in the package: $f"
done
grep -q 'uninst\.' "$work/contents" && fail "the package holds the uninstaller"

mkdir "$work/root"
dpkg-deb -x "$deb" "$work/root"
head -n 1 "$work/root/usr/share/doc/melvarin/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not machine-readable"
gzip -dc "$work/root/usr/share/doc/melvarin/changelog.gz" | head -n 1 |
    grep -q "^melvarin ($version) " || fail "the changelog's newest entry is not version $version"

echo "package check: ok ($deb)"
