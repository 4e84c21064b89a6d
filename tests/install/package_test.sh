#!/usr/bin/env bash
# cpack -G DEB: the package holds the program and its compressed manual page under /usr,
# with its library dependencies (SDL among them) worked out by dpkg-shlibdeps.
#   package_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 source=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package: $*" >&2; exit 1; }

# Into a scratch folder, so the build folder gets no package or staging tree.
if ! (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") \
    >"$work/log" 2>&1; then
    cat "$work/log" >&2
    fail "cpack failed"
fi
deb=$work/out/spokes_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $deb; cpack made: $(ls "$work/out")"

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort | tr '\n' ' ')
[ "$files" = "./usr/bin/spokes ./usr/share/man/man1/spokes.1.gz " ] || fail "the package holds: $files"
for field in Package:spokes Version:$version Section:games; do
    [ "$(dpkg-deb -f "$deb" "${field%%:*}")" = "${field#*:}" ] || fail "its ${field%%:*} is not ${field#*:}"
done
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "it has no maintainer"
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libsdl2-2\.0-0 (>= ' <<<"$depends" || fail "its Depends lacks SDL 2: $depends"
grep -q 'libc6 (>= ' <<<"$depends" || fail "its Depends lacks the C library: $depends"

dpkg-deb -x "$deb" "$work/root"
zcat "$work/root/usr/share/man/man1/spokes.1.gz" | cmp -s - "$source/docs/spokes.1" ||
    fail "the compressed page is not docs/spokes.1"
shown=$("$work/root/usr/bin/spokes" --version) || fail "the packaged spokes --version failed"
[ "$shown" = "spokes $version" ] || fail "the packaged spokes --version says: $shown"
echo "package: $files; Depends: $depends"
