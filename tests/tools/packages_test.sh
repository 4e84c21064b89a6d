#!/usr/bin/env bash
# tools/setup's two package lists against what uses them: the run list is the packager's
# list in README.md, word for word; each package the test list adds has a row below naming
# what it provides (checked against `dpkg -L` where the package is installed) and the word
# by which the tests, the build or a step of the test command use it (found in the tree).
#   packages_test.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 2
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# package, a file it holds (the end of its path), the words the tree uses it by
uses=$(
    cat <<'TABLE'
libgtest-dev /GTestConfig.cmake GTest
libbenchmark-dev /benchmarkConfig.cmake benchmark
libvterm-dev /vterm.pc vterm
ccache /usr/bin/ccache ccache
clang /usr/bin/clang++ clang++
libclang-rt-14-dev /libclang_rt.fuzzer-x86_64.a -fsanitize=fuzzer
clang-tidy /usr/bin/run-clang-tidy run-clang-tidy
clang-format /usr/bin/clang-format clang-format
xvfb /usr/bin/Xvfb Xvfb
xdotool /usr/bin/xdotool xdotool
openbox /usr/bin/openbox openbox
xfwm4 /usr/bin/xfwm4 xfwm4
i3-wm /usr/bin/i3 "i3"
dex /usr/bin/dex dex
dbus-daemon /usr/bin/dbus-run-session dbus-run-session
dbus-x11 /usr/bin/dbus-launch dbus-launch
weston /usr/bin/weston weston
sway /usr/bin/sway sway
mutter /usr/bin/mutter mutter
xwayland /usr/bin/Xwayland Xwayland
kwin-wayland /usr/bin/kwin_wayland kwin_wayland
libkf5screen-bin /usr/bin/kscreen-doctor kscreen-doctor
qtwayland5 /libqwayland-generic.so QT_QPA_PLATFORM
libgl1-mesa-dri /swrast_dri.so GL renderer
libegl-mesa0 /libEGL_mesa.so.0 GL renderer
libdecor-0-plugin-1-cairo /libdecor-cairo.so libdecor
xterm /usr/bin/xterm xterm
kitty /usr/bin/kitty kitty
foot /usr/bin/foot foot
tmux /usr/bin/tmux tmux
screen /usr/bin/screen screen
locales /usr/share/i18n/locales/ru_RU localedef
breeze-cursor-theme /usr/share/icons/Breeze_Snow/cursors/left_ptr Breeze_Snow
kwin-x11 /usr/bin/kwin_x11 kwin_x11
konsole /usr/bin/konsole konsole
gnome-terminal /usr/bin/gnome-terminal gnome-terminal
xfce4-terminal /usr/bin/xfce4-terminal xfce4-terminal
alacritty /usr/bin/alacritty alacritty
xclip /usr/bin/xclip xclip
g++-aarch64-linux-gnu /usr/bin/aarch64-linux-gnu-g++ aarch64-linux-gnu-g++
qemu-user /usr/bin/qemu-aarch64 qemu-aarch64
dpkg-dev /usr/bin/dpkg-shlibdeps dpkg-shlibdeps
file /usr/bin/file CPACK_DEBIAN_PACKAGE_SHLIBDEPS
groff-base /usr/bin/groff groff
man-db /usr/bin/man man --warnings
lintian /usr/bin/lintian lintian
desktop-file-utils /usr/bin/desktop-file-validate desktop-file-validate
appstream /usr/bin/appstreamcli appstreamcli
librsvg2-bin /usr/bin/rsvg-convert rsvg-convert
TABLE
)

# list_in_setup NAME: the words of tools/setup's NAME="...", which may run over several
# lines; read as text, never run.
list_in_setup() {
    awk -v name="$1" '
        index($0, name "=\"") == 1 { on = 1; $0 = substr($0, length(name) + 3) }
        on && sub(/".*$/, "") { print; exit }
        on { print }' tools/setup | tr -s ' \t' '\n' | sed '/^$/d'
}
RUN_PACKAGES=$(list_in_setup RUN_PACKAGES)
# The test list: what the builds add, and what the suites add.
TEST_PACKAGES=$(list_in_setup BUILD_PACKAGES && list_in_setup TEST_PACKAGES)
[ -n "$RUN_PACKAGES" ] || fail "no RUN_PACKAGES in tools/setup"
[ -n "$TEST_PACKAGES" ] || fail "no TEST_PACKAGES in tools/setup"

# The packager's list: the backquoted names of README's sentence "It needs the Debian
# packages ...;", which may run over several lines, leaving out the commands named in
# parentheses.
packager=$(tr '\n' ' ' <README.md | sed -n 's/.*It needs the Debian packages \([^;]*\);.*/\1/p' |
    sed 's/([^)]*)//g' | grep -o '`[^`]*`' | tr -d '`' | sort)
[ -n "$packager" ] || fail "README.md names no packager's list"
run=$(sort <<<"$RUN_PACKAGES")
[ "$run" = "$packager" ] || fail "the run list is not README's packager list:" \
    "$(diff <(echo "$run") <(echo "$packager") | sed -n 's/^[<>]/&/p' | tr '\n' ' ')"

# Where the tree uses a package: the tests, the build, the tools, tools/setup without its
# lists (a package named only there is named by nothing).
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cp -r tests bench cmake tools CMakeLists.txt "$tree"
awk '/^(RUN|BUILD|TEST)_PACKAGES="/ { on = 1; $0 = substr($0, index($0, "\"") + 1) }
     on { if (index($0, "\"")) on = 0; next }
     { print }' tools/setup >"$tree/tools/setup"
rm "$tree/tests/tools/packages_test.sh"

# Which of them are installed, and the files of those: each asked of dpkg once, as it reads
# its whole database every time. `dpkg-query -L` gives the lists in the order asked, a
# blank line between two; each file is read as "package path".
# shellcheck disable=SC2086  # one package a word
# A package of another architecture may be installed beside ours: each is named with its
# architecture where it has one ("libegl-mesa0:amd64"), and read without it.
installed=$(dpkg-query -W -f='${binary:Package} ${db:Status-Status}\n' $TEST_PACKAGES \
    2>/dev/null | awk '$2 == "installed" && ($1 !~ /:/ || $1 ~ /:'"$(dpkg --print-architecture)"'$/) { print $1 }')
files=""
if [ -n "$installed" ]; then
    # shellcheck disable=SC2086
    files=$(dpkg-query -L $installed | awk -v names="$(echo $installed)" '
        BEGIN { n = split(names, name, " "); k = 1 }
        /^$/ { k++; next }
        { sub(/:.*/, "", name[k]); print name[k], $0 }
        END { if (k != n) { print "lists: " k " for " n " packages" > "/dev/stderr"; exit 1 } }') ||
        fail "dpkg-query -L did not give one list for each installed package"
fi
holds() {  # holds PACKAGE FILE: a file of PACKAGE whose path ends with FILE
    awk -v p="$1" -v f="$2" '$1 == p && substr($2, length($2) - length(f) + 1) == f { found = 1 }
        END { exit !found }' <<<"$files"
}

for package in $TEST_PACKAGES; do
    row=$(awk -v p="$package" '$1 == p' <<<"$uses")
    if [ -z "$row" ]; then
        fail "$package is in the test list, but no row here says what uses it"
        continue
    fi
    read -r _ file word <<<"$row"
    grep -rqwF -- "$word" "$tree" || fail "$package: nothing in the tree uses \"$word\""
    if grep -qxE -- "$package(:.*)?" <<<"$installed"; then
        holds "$package" "$file" || fail "$package holds no file ending $file"
    fi
done
for package in $(awk '{ print $1 }' <<<"$uses"); do
    grep -qxF -- "$package" <<<"$TEST_PACKAGES" || fail "a row for $package, which the test list lacks"
done
for package in $RUN_PACKAGES; do
    grep -qxF -- "$package" <<<"$TEST_PACKAGES" && fail "$package is in both lists"
done

[ "$failures" -eq 0 ] || exit 1
echo "packages: as expected"
