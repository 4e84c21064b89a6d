#!/usr/bin/env bash
# cmake --install into a fresh prefix: exactly the program, its manual page, the desktop's
# entry, icons and AppStream data, the licence and the changelog; the program runs from
# there, its desktop entry starts it in a terminal, each icon has the size its folder names,
# and the page renders without a warning and names this version.
#   install_tree_test.sh BUILD_DIR VERSION
set -euo pipefail
export LC_ALL=C.UTF-8  # the page is read as a user at a UTF-8 terminal reads it
build=$1 version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install tree: $*" >&2; exit 1; }
source "$(dirname "$0")/desktop_entry.sh"

cmake --install "$build" --prefix "$prefix" >/dev/null
files=$(cd "$prefix" && find . -type f -o -type l | sort | tr '\n' ' ')
expected="./games/spokes ./share/applications/spokes.desktop ./share/doc/spokes/changelog \
./share/doc/spokes/copyright ./share/icons/hicolor/128x128/apps/spokes.png \
./share/icons/hicolor/256x256/apps/spokes.png ./share/icons/hicolor/48x48/apps/spokes.png \
./share/icons/hicolor/scalable/apps/spokes.svg ./share/man/man6/spokes.6 \
./share/metainfo/org.example.spokes.metainfo.xml "
[ "$files" = "$expected" ] || fail "the prefix holds: $files"
[ -x "$prefix/games/spokes" ] || fail "games/spokes is not executable"
shown=$("$prefix/games/spokes" --version) || fail "the installed spokes --version failed"
[ "$shown" = "spokes $version" ] || fail "the installed spokes --version says: $shown"

check_desktop_entry "$prefix/share/applications/spokes.desktop" "$prefix/games" \
    "$prefix/share/icons/hicolor"

for size in 48 128 256; do
    icon=$prefix/share/icons/hicolor/${size}x$size/apps/spokes.png
    file -b "$icon" | grep -q "^PNG image data, $size x $size," ||
        fail "the ${size}x$size icon is: $(file -b "$icon")"
done

page=$prefix/share/man/man6/spokes.6
grep -q "^\.TH SPOKES 6 .*\"spokes $version\"" "$page" || fail "the page's .TH does not name spokes $version"
# The terminal device, as man uses it; the PostScript fonts have no Cyrillic letters.
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff warns: $warnings"
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man failed: $warnings"
[ -z "$warnings" ] || fail "man warns: $warnings"
text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
for expected in "Введите кол во базовых точек" "Расстояние от центра" "delay - 50" "SIGTERM" \
    "Runtime error 201 at" "WAYLAND_DISPLAY"; do
    grep -qF -- "$expected" <<<"$text" || fail "the rendered page lacks \"$expected\""
done
echo "install tree: $files"
