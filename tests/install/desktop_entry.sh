# Sourced: check_desktop_entry ENTRY PROGRAM_DIR ICON_ROOT checks an installed desktop entry
# by its values, as a menu reads them: desktop-file-validate accepts an entry that a menu
# would start wrongly (Terminal=false leaves the three questions with no terminal to ask
# in), so the values that decide how the program starts are compared here.
#
# The keys are read as the Desktop Entry format defines them: only the [Desktop Entry]
# group, "key=value" with spaces around "=" ignored, comments and other groups skipped.
desktop_value() {  # desktop_value ENTRY KEY
    awk -v key="$2" '
        /^\[/ { in_group = ($0 == "[Desktop Entry]"); next }
        /^[ \t]*(#|$)/ { next }
        in_group {
            at = index($0, "=")
            if (at == 0) next
            name = substr($0, 1, at - 1); sub(/[ \t]+$/, "", name)
            value = substr($0, at + 1); sub(/^[ \t]+/, "", value)
            if (name == key) { print value; found = 1 }
        }
        END { exit found ? 0 : 1 }' "$1"
}

check_desktop_entry() {
    local entry=$1 program_dir=$2 icon_root=$3 key expected value
    # Each key with the value a menu needs to start the program in a terminal, by name.
    while read -r key expected; do
        value=$(desktop_value "$entry" "$key") || fail "the desktop entry has no $key"
        [ "$value" = "$expected" ] ||
            fail "the desktop entry's $key is \"$value\", not \"$expected\""
    done <<'TABLE'
Type Application
Terminal true
Icon spokes
TABLE
    # Exec and TryExec name a program that the menu finds on the path it searches (the
    # folder the program is installed into) and that is the installed program itself.
    for key in Exec TryExec; do
        value=$(desktop_value "$entry" "$key") || fail "the desktop entry has no $key"
        local command=${value%% *}
        [ "$(PATH=$program_dir command -v "$command")" = "$program_dir/spokes" ] ||
            fail "the desktop entry's $key \"$value\" does not start $program_dir/spokes"
    done
    # A menu lists an entry that is neither hidden nor kept out of display, under Game.
    for key in Hidden NoDisplay; do
        value=$(desktop_value "$entry" "$key") || continue
        [ "$value" != true ] || fail "the desktop entry has $key=true"
    done
    value=$(desktop_value "$entry" Categories) || fail "the desktop entry has no Categories"
    [[ ";$value" == *";Game;"* ]] || fail "the desktop entry's Categories lack Game: $value"
    [ -n "$(find "$icon_root" -name 'spokes.*' -print -quit)" ] ||
        fail "no icon named spokes under $icon_root"
}
