#!/usr/bin/env bash
# cmake --install into a fresh prefix: exactly the program and its manual page, the program
# runs from there, and the page renders without a warning and names this version.
#   install_tree_test.sh BUILD_DIR VERSION
set -euo pipefail
export LC_ALL=C.UTF-8  # the page is read as a user at a UTF-8 terminal reads it
build=$1 version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install tree: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
files=$(cd "$prefix" && find . -type f -o -type l | sort | tr '\n' ' ')
[ "$files" = "./bin/spokes ./share/man/man1/spokes.1 " ] || fail "the prefix holds: $files"
[ -x "$prefix/bin/spokes" ] || fail "bin/spokes is not executable"
shown=$("$prefix/bin/spokes" --version) || fail "the installed spokes --version failed"
[ "$shown" = "spokes $version" ] || fail "the installed spokes --version says: $shown"

page=$prefix/share/man/man1/spokes.1
grep -q "^\.TH SPOKES 1 .*\"spokes $version\"" "$page" || fail "the page's .TH does not name spokes $version"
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
