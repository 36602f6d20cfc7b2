#!/usr/bin/env bash
# Whether a real-mode .COM sets the direction flag before every string instruction of its code:
#
#   bash scripts/check-string-instructions.sh FILE.COM
#
# The program relies on nothing a far call into the firmware may change, and the direction
# flag is one such (so is ES): each of its string instructions is the last of a sequence that
# sets both, with CLD right before it. The compiler emits string instructions of its own for
# some copies and fills, and those would rely on both; this finds any. Reads the code from the
# start of the file to the linker's __text_end (FILE.map beside it), and lists each string
# instruction without CLD before it, with the function it lies in; exit status 1 when there is
# one.
set -euo pipefail
program="${1:?usage: check-string-instructions.sh FILE.COM}"
map="${program%.*}.map"
[ -f "$program" ] || { echo "check-string-instructions.sh: no program '$program'" >&2; exit 2; }
[ -f "$map" ] || { echo "check-string-instructions.sh: no map '$map' beside the program" >&2; exit 2; }
command -v objdump >/dev/null || { echo "check-string-instructions.sh: needs objdump (binutils)" >&2; exit 2; }
text_end=$(awk '$5 == "__text_end" && $6 == "=" { print $1; exit }' "$map")
[ -n "$text_end" ] || { echo "check-string-instructions.sh: $map does not mark __text_end" >&2; exit 2; }

# The functions' addresses, for naming where a bad instruction lies: "address name" lines.
functions=$(awk 'NF == 5 && $5 !~ /^[.]|[:(]/ { print $1, $5 }' "$map")

objdump -D -b binary -m i8086 --adjust-vma=0x100 --stop-address="0x$text_end" "$program" |
    awk -F'\t' -v functions="$functions" '
        function hex(text,   value, i) {
            value = 0
            text = tolower(text)
            for (i = 1; i <= length(text); i++) value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
            return value
        }
        BEGIN {
            count = split(functions, lines, "\n")
            for (i = 1; i <= count; i++) { split(lines[i], f, " "); start[i] = hex(f[1]); name[i] = f[2] }
        }
        function where(address,   i, best, at) {
            best = "?"
            at = -1
            for (i = 1; i <= count; i++) if (start[i] <= address && start[i] > at) { at = start[i]; best = name[i] }
            return best
        }
        NF >= 3 {
            text = $3
            sub(/^ +/, "", text)
            mnemonic = text
            # Prefixes that objdump writes as words of their own.
            while (mnemonic ~ /^(rep[a-z]* |addr32 |data32 |[cdefgs]s )/) sub(/^[a-z0-9]+ /, "", mnemonic)
            sub(/ .*/, "", mnemonic)
            if (mnemonic ~ /^(movs|stos|lods|scas|cmps|ins|outs)[bwl]?$/ && previous != "cld") {
                address = $1
                sub(/:$/, "", address)
                gsub(/ /, "", address)
                printf "%s in %s: %s without CLD before it\n", address, where(hex(address)), text
                bad = 1
            }
            previous = mnemonic
        }
        END { exit bad }
    '
