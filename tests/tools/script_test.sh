# What the tools' test scripts share, sourced by each: a scratch folder removed at the end,
# the last output, and fail, which says what failed with that output and counts it.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
output=
fail() {
    echo "FAILED: $*" >&2
    echo "$output" >&2
    failures=$((failures + 1))
}
