#!/usr/bin/env bash
# tools/checks' own functions, as tools/setup runs them, on made-up trees with the house's
# .clang-format and .clang-tidy: each check fails on what it exists to catch, and passes the
# same tree without it.
#   house_checks_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
source "$(dirname "$0")/script_test.sh"

# expect TREE STATUS WHAT CHECK [ARGS...]: CHECK run at TREE's root ends with STATUS.
expect() {
    local tree=$1 want=$2 what=$3 status
    shift 3
    output=$(cd "$tree" && source "$source_dir/tools/checks" && "$@" 2>&1)
    status=$?
    [ "$status" -eq "$want" ] || fail "$what: exit $status, not $want"
}

formatted=$'int Twice(int value) {\n    return 2 * value;\n}'
misformatted='int Twice( int value ){return 2*value;}'

# The format check on a git tree: one case a row, "where what" (the misformatted file tracked,
# untracked, ignored, or none) and the exit it must end with.
format_case() {
    local where=$1 want=$2 tree="$work/format-$1"
    mkdir -p "$tree/runtime"
    cp "$source_dir/.clang-format" "$tree/"
    echo "/build*/" >"$tree/.gitignore"
    echo "$formatted" >"$tree/runtime/good.cpp"
    (cd "$tree" && git init -q && git add .clang-format .gitignore runtime/good.cpp)
    case $where in
        tracked) echo "$misformatted" >"$tree/runtime/bad.cpp" && git -C "$tree" add runtime/bad.cpp ;;
        untracked) echo "$misformatted" >"$tree/runtime/bad.h" ;;
        ignored) mkdir -p "$tree/build" && echo "$misformatted" >"$tree/build/bad.cpp" ;;
    esac
    expect "$tree" "$want" "the format check with a misformatted file $where" check_format
    [ "$want" -eq 0 ] || grep -q '^runtime/bad\.[ch].*clang-format-violations' <<<"$output" ||
        fail "the format check does not name the $where file"
}
format_case tracked 1
format_case untracked 1
format_case ignored 0
format_case none 0

# clang-tidy on a made-up build of one product file: a finding of .clang-tidy's (an integer
# division read as a floating-point number) in the product fails; the same file among the
# tests, or the product's file without it, passes.
tidy_case() {
    local folder=$1 body=$2 want=$3 tree="$work/tidy-$1-$3"
    mkdir -p "$tree/$folder" "$tree/build"
    cp "$source_dir/.clang-tidy" "$tree/"
    echo "$body" >"$tree/$folder/half.cpp"
    cat >"$tree/build/compile_commands.json" <<JSON
[{"directory": "$tree/build", "command": "clang++ -std=c++20 -c $tree/$folder/half.cpp -o half.o",
  "file": "$tree/$folder/half.cpp"}]
JSON
    expect "$tree" "$want" "clang-tidy on $folder/half.cpp" check_tidy_of build
    [ "$want" -eq 0 ] || grep -q "half\.cpp:.*bugprone-integer-division" <<<"$output" ||
        fail "clang-tidy's finding in $folder/half.cpp is not shown"
}
tidy_case platform 'double Half(int value) { return value / 2; }' 1
tidy_case tests 'double Half(int value) { return value / 2; }' 0
tidy_case animation 'double Half(int value) { return value / 2.0; }' 0

[ "$failures" -eq 0 ] || exit 1
echo "checks: as expected"
