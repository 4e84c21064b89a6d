#!/usr/bin/env bash
# tools/knots on a made-up build of three small objects: two that use each other's
# functions, and one that only uses one of them. Only the first two are a knot.
#   knots_test.sh SOURCE_DIR CXX
set -uo pipefail
source_dir=$1
cxx=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

mkdir -p "$work/src" "$work/build/runtime"
cat >"$work/src/a.cpp" <<'CODE'
int b_value();
int a_value() { return b_value() + 1; }
CODE
cat >"$work/src/b.cpp" <<'CODE'
int a_value();
int b_value() { return 2; }
int b_twice() { return 2 * a_value(); }
CODE
cat >"$work/src/c.cpp" <<'CODE'
int a_value();
int c_value() { return a_value(); }
CODE
{
    echo "["
    for name in a b c; do
        "$cxx" -O0 -c "$work/src/$name.cpp" -o "$work/build/runtime/$name.cpp.o" || exit 1
        echo "{\"directory\": \"$work/build\", \"command\": \"$cxx -O0 -o runtime/$name.cpp.o -c $work/src/$name.cpp\", \"file\": \"$work/src/$name.cpp\"},"
    done
    echo "{}]"
} >"$work/build/compile_commands.json"

output=$(KNOWN_KNOTS= bash "$source_dir/tools/knots" "$work/build" 2>&1)
status=$?
[ "$status" -eq 1 ] || fail "a knot must fail the check (exit $status)"
grep -qE '^knot: .*/a\.cpp\.o uses b_value\(\) of .*/b\.cpp\.o, which uses a_value\(\) of it$' \
    <<<"$output" || fail "the knot of a and b is not named with its symbols"
[ "$(grep -c '^knot: ' <<<"$output")" -eq 1 ] || fail "exactly one knot expected"
grep -q 'c\.cpp\.o' <<<"$output" && fail "a use one way is no knot"

output=$(KNOWN_KNOTS="b.cpp.o a.cpp.o" bash "$source_dir/tools/knots" "$work/build" 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "a known knot must not fail the check (exit $status)"
grep -q '^known knot: ' <<<"$output" || fail "a known knot is still to be reported"

output=$(bash "$source_dir/tools/knots" "$work/nothing" 2>&1)
status=$?
[ "$status" -eq 2 ] || fail "a folder with no build must be an error (exit $status)"

if [ "$failures" -ne 0 ]; then
    echo "$output" >&2
    exit 1
fi
echo "knots: as expected"
