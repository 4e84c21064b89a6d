#!/usr/bin/env bash
# tools/knots on made-up builds of small objects: two that use each other's functions and one
# that only uses one of them; three that use one another round a cycle, in each product folder
# (and in a test folder, which is not the product's); three in a chain, which is no knot.
#   knots_test.sh SOURCE_DIR CXX
set -uo pipefail
source_dir=$1
cxx=$2
source "$(dirname "$0")/script_test.sh"

mkdir -p "$work/src" "$work/objects"
source_of() {  # source_of NAME: what each made-up file defines and uses
    case $1 in
        a) echo 'int b_value(); int a_value() { return b_value() + 1; }' ;;
        b) echo 'int a_value(); int b_value() { return 2; } int b_twice() { return 2 * a_value(); }' ;;
        c) echo 'int a_value(); int c_value() { return a_value(); }' ;;
        p) echo 'int q_value(); int p_value() { return q_value(); }' ;;
        q) echo 'int r_value(); int q_value() { return r_value(); }' ;;
        r) echo 'int p_value(); int r_value() { return 3; } int r_more() { return p_value(); }' ;;
        chain_r) echo 'int r_value() { return 3; }' ;;
    esac
}
for name in a b c p q r chain_r; do
    source_of "$name" >"$work/src/$name.cpp"
    "$cxx" -O0 -c "$work/src/$name.cpp" -o "$work/objects/$name.cpp.o" || exit 1
done

# made_up_build DIR FOLDER/NAME...: a build whose compile commands make those objects, NAME's
# object from the files above (chain_r's as r.cpp.o).
made_up_build() {
    local dir=$1 entry folder name
    shift
    mkdir -p "$dir"
    {
        echo "["
        for entry in "$@"; do
            folder=${entry%/*}
            name=${entry##*/}
            mkdir -p "$dir/$folder"
            cp "$work/objects/$name.cpp.o" "$dir/$folder/${name#chain_}.cpp.o"
            echo "{\"directory\": \"$dir\", \"command\": \"$cxx -O0 -o $folder/${name#chain_}.cpp.o -c $work/src/$name.cpp\", \"file\": \"$work/src/$name.cpp\"},"
        done
        echo "{}]"
    } >"$dir/compile_commands.json"
}

made_up_build "$work/pair" runtime/a runtime/b runtime/c
output=$(KNOWN_KNOTS= bash "$source_dir/tools/knots" "$work/pair" 2>&1)
status=$?
[ "$status" -eq 1 ] || fail "a knot must fail the check (exit $status)"
grep -qE '^knot: .*/a\.cpp\.o uses b_value\(\) of .*/b\.cpp\.o, which uses a_value\(\) of .*/a\.cpp\.o$' \
    <<<"$output" || fail "the knot of a and b is not named with its symbols"
[ "$(grep -c '^knot: ' <<<"$output")" -eq 1 ] || fail "exactly one knot expected"
grep -q 'c\.cpp\.o' <<<"$output" && fail "a use one way is no knot"

output=$(KNOWN_KNOTS="b.cpp.o a.cpp.o" bash "$source_dir/tools/knots" "$work/pair" 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "a known knot must not fail the check (exit $status)"
grep -q '^known knot: ' <<<"$output" || fail "a known knot is still to be reported"

# A cycle of three in every product folder, its files in one folder or spread over three.
# The expected line is the cycle from its first file by path (p), written out by hand.
three='uses q_value\(\) of .*/q\.cpp\.o, which uses r_value\(\) of .*/r\.cpp\.o, which uses p_value\(\) of .*/p\.cpp\.o$'
for folders in "runtime runtime runtime" "list list list" "platform/graph/window/wayland platform/graph/window/wayland platform/graph/window/wayland" \
    "animation animation animation" "animation platform/terminal runtime"; do
    read -r p_folder q_folder r_folder <<<"$folders"
    rm -rf "$work/three"
    made_up_build "$work/three" "$p_folder/p" "$q_folder/q" "$r_folder/r" runtime/c
    output=$(bash "$source_dir/tools/knots" "$work/three" 2>&1)
    status=$?
    [ "$status" -eq 1 ] || fail "a cycle of three in $folders must fail the check (exit $status)"
    grep -qE "^knot: .*/$p_folder/p\.cpp\.o $three" <<<"$output" ||
        fail "the cycle of three in $folders is not named round its files"
done

# Objects outside the product's folders are not the product's: the test's own cycle passes.
rm -rf "$work/three"
made_up_build "$work/three" tests/p tests/q tests/r runtime/a
output=$(bash "$source_dir/tools/knots" "$work/three" 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "a cycle among test objects is not the product's (exit $status)"

# Uses that run one way along a chain make no knot.
rm -rf "$work/three"
made_up_build "$work/three" runtime/p runtime/q runtime/chain_r
output=$(bash "$source_dir/tools/knots" "$work/three" 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "a chain of uses is no knot (exit $status)"

output=$(bash "$source_dir/tools/knots" "$work/nothing" 2>&1)
status=$?
[ "$status" -eq 2 ] || fail "a folder with no build must be an error (exit $status)"

[ "$failures" -eq 0 ] || exit 1
echo "knots: as expected"
