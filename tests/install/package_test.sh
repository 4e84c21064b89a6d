#!/usr/bin/env bash
# cpack -G DEB: the package holds the program, stripped, under /usr/games with its compressed
# manual page, the desktop's entry, icons and AppStream data, the licence and the changelog;
# its library dependencies (SDL among them) are worked out by dpkg-shlibdeps. Where the build
# carries debug information, the debug package holds the program's debug file under its build
# id, from which addr2line names a run-time error report's places; a build without it makes
# none. lintian passes the packages with no error and no warning, and the desktop entry and
# the AppStream data pass their own validators; the entry starts the program in a terminal.
#   package_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 source=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package: $*" >&2; exit 1; }
source "$(dirname "$0")/desktop_entry.sh"
contents() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sort | tr '\n' ' '; }

# Into a scratch folder, so the build folder gets no package or staging tree.
if ! (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") \
    >"$work/log" 2>&1; then
    cat "$work/log" >&2
    fail "cpack failed"
fi
architecture=$(dpkg --print-architecture)
deb=$work/out/spokes_${version}_$architecture.deb
debug_deb=$work/out/spokes-dbgsym_${version}_$architecture.ddeb
if readelf -S "$build/animation/spokes" | grep -q ' \.debug_info '; then
    debug_info=yes
    [ -f "$deb" ] && [ -f "$debug_deb" ] || fail "no $deb and $debug_deb; cpack made: $(ls "$work/out")"
else
    debug_info=no
    [ -f "$deb" ] && [ ! -e "$debug_deb" ] || fail "not $deb alone; cpack made: $(ls "$work/out")"
fi

files=$(contents "$deb")
expected="./usr/games/spokes ./usr/share/applications/spokes.desktop \
./usr/share/doc/spokes/changelog.gz ./usr/share/doc/spokes/copyright \
./usr/share/icons/hicolor/128x128/apps/spokes.png ./usr/share/icons/hicolor/256x256/apps/spokes.png \
./usr/share/icons/hicolor/48x48/apps/spokes.png ./usr/share/icons/hicolor/scalable/apps/spokes.svg \
./usr/share/man/man6/spokes.6.gz ./usr/share/metainfo/org.example.spokes.metainfo.xml "
[ "$files" = "$expected" ] || fail "the package holds: $files"
for field in Package:spokes Version:$version Section:games; do
    [ "$(dpkg-deb -f "$deb" "${field%%:*}")" = "${field#*:}" ] || fail "its ${field%%:*} is not ${field#*:}"
done
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "it has no maintainer"
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libsdl2-2\.0-0 (>= ' <<<"$depends" || fail "its Depends lacks SDL 2: $depends"
grep -q 'libc6 (>= ' <<<"$depends" || fail "its Depends lacks the C library: $depends"

dpkg-deb -x "$deb" "$work/root"
root=$work/root
program=$root/usr/games/spokes
zcat "$root/usr/share/man/man6/spokes.6.gz" | cmp -s - "$source/docs/spokes.6" ||
    fail "the compressed page is not docs/spokes.6"
cmp -s "$root/usr/share/doc/spokes/copyright" "$source/data/copyright" ||
    fail "the copyright file is not data/copyright"
zcat "$root/usr/share/doc/spokes/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
    fail "the changelog's last entry is not $version"
shown=$("$program" --version) || fail "the packaged spokes --version failed"
[ "$shown" = "spokes $version" ] || fail "the packaged spokes --version says: $shown"

readelf -S "$program" | grep -qE ' \.(symtab|debug_[a-z]+) ' && fail "the packaged program is not stripped"
# A count of 0 stops at the step's division, before any window is needed. The stripped
# program reports the addresses the built one does.
report() { printf '0\n100\n50\n' | env -u DISPLAY -u WAYLAND_DISPLAY "$1" 2>/dev/null | tr -d '\r' || true; }
packaged_report=$(report "$program")
[ "$packaged_report" = "$(report "$build/animation/spokes")" ] ||
    fail "the packaged program reports otherwise than the built one: $packaged_report"
address=$(sed -n 's/.*Runtime error 200 at \$\([0-9A-F]*\)$/\1/p' <<<"$packaged_report")
[ -n "$address" ] || fail "no report of 200: $packaged_report"
validate() {
    # lintian as Debian's archive runs it: not one error or warning (its stdout lists tags only).
    # Its scratch files, which it leaves, go with ours.
    tags=$(TMPDIR="$work" lintian "$@" 2>/dev/null) || fail "lintian failed: $tags"
    [ -z "$tags" ] || fail "lintian: $tags"
    desktop-file-validate "$root/usr/share/applications/spokes.desktop" ||
        fail "desktop-file-validate rejects the desktop entry"
    check_desktop_entry "$root/usr/share/applications/spokes.desktop" "$root/usr/games" \
        "$root/usr/share/icons/hicolor"
    appstreamcli validate --no-net "$root/usr/share/metainfo/org.example.spokes.metainfo.xml" \
        >"$work/appstream" 2>&1 || fail "appstreamcli: $(cat "$work/appstream")"
}
if [ $debug_info = no ]; then
    validate "$deb"
    echo "package: $files; no debug package, as the build carries no debug information; Depends: $depends"
    exit 0
fi

build_id=$(readelf -n "$program" | sed -n 's/^ *Build ID: //p')
[ -n "$build_id" ] || fail "the packaged program has no build id"
debug_file=/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug
files=$(contents "$debug_deb")
[ "$files" = ".$debug_file ./usr/share/doc/spokes-dbgsym " ] || fail "the debug package holds: $files"
[ "$(dpkg-deb -f "$debug_deb" Depends)" = "spokes (= $version)" ] ||
    fail "the debug package's Depends is: $(dpkg-deb -f "$debug_deb" Depends)"
dpkg-deb -x "$debug_deb" "$root"

# The debug file, named by the program's build id, names the place: function and line.
places=$(addr2line -f -i -C -e "$root$debug_file" "0x$address")
grep -q '^ReadAnswers()$' <<<"$places" || fail "addr2line does not name ReadAnswers: $places"
grep -q 'animation/program\.cpp:[0-9]' <<<"$places" || fail "addr2line names no line: $places"

validate "$deb" "$debug_deb"
echo "package: $(contents "$deb"); debug package: $files; Depends: $depends"
