# The figures a command measures stand in the pages between two marker lines of their own,
#
#   <!-- NAME begins -->
#   ...
#   <!-- NAME ends -->
#
# which the command writes, or checks against what it measured now. Sourced by the commands that
# measure (build-dos.sh, bench.sh, bench-x86.sh, ...):
#
#   doc_block_write PAGE NAME FILE   puts FILE's lines between PAGE's markers NAME, when they differ
#   doc_block_check PAGE NAME FILE   0 when they are FILE's lines; otherwise says where they differ
#
# Both refuse a page that lacks either marker line, in one line on standard error (status 2).
# doc_block_measured prints the line that timings carry: where and when they were measured.

# The lines between the markers, or status 2 with the reason when the page lacks them.
doc_block_read() {
    local page=$1 name=$2
    if ! grep -q -x -F "<!-- $name begins -->" "$page" 2>/dev/null ||
        ! grep -q -x -F "<!-- $name ends -->" "$page"; then
        echo "${0##*/}: $page lacks the lines '<!-- $name begins -->' and '<!-- $name ends -->'" >&2
        return 2
    fi
    awk -v begins="<!-- $name begins -->" -v ends="<!-- $name ends -->" '
        $0 == ends { inside = 0 }
        inside { print }
        $0 == begins { inside = 1 }
    ' "$page"
}

doc_block_write() {
    local page=$1 name=$2 file=$3 now
    now=$(doc_block_read "$page" "$name") || return 2
    [ "$now" = "$(cat "$file")" ] && return 0
    awk -v begins="<!-- $name begins -->" -v ends="<!-- $name ends -->" -v file="$file" '
        $0 == ends { inside = 0 }
        !inside { print }
        $0 == begins { while ((getline line < file) > 0) print line; inside = 1 }
    ' "$page" >"$page.new" && mv "$page.new" "$page"
    echo "${0##*/}: wrote $name into $page" >&2
}

doc_block_check() {
    local page=$1 name=$2 file=$3 now
    now=$(doc_block_read "$page" "$name") || return 2
    [ "$now" = "$(cat "$file")" ] && return 0
    echo "${0##*/}: what $page holds between its markers '$name' is not what was measured now (< the page, > now):" >&2
    diff --old-line-format='< %L' --new-line-format='> %L' --unchanged-line-format='' <(printf '%s\n' "$now") "$file" >&2
    return 1
}

# "Measured on 2 × AMD EPYC 7B13, Linux 6.1.0-18-amd64, on 2024-05-02": what a timing depends on.
doc_block_measured() {
    local cpu
    cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
    echo "Measured on $(nproc) × ${cpu:-an unknown processor}, $(uname -sr), on $(date -u +%Y-%m-%d)"
}

# doc_blocks MODE HINT ITEM...: each ITEM, "PAGE|NAME|FILE", written (MODE write) or checked
# (MODE check). Status 1 when a check found other figures, and then HINT, the command that
# writes them, as the last line.
doc_blocks() {
    local mode=$1 hint=$2 item page name file status=0
    shift 2
    for item in "$@"; do
        IFS='|' read -r page name file <<<"$item"
        if [ "$mode" = check ]; then
            doc_block_check "$page" "$name" "$file" || status=1
        else
            doc_block_write "$page" "$name" "$file" || status=1
        fi
    done
    [ "$status" -eq 0 ] || [ "$mode" != check ] || echo "${0##*/}: $hint" >&2
    return "$status"
}

# The mode of a command that writes blocks, from its first argument: print for --no-write, check
# for --check, write for anything else (which the command keeps as an argument of its own).
doc_block_mode() {
    case "${1:-}" in
    --no-write) echo print ;;
    --check) echo check ;;
    *) echo write ;;
    esac
}
