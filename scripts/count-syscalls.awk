# Counts the system calls of one pass of lumivard-bench --io-pass in an strace log
# (strace -f -qq -o LOG): the calls between the marker writes "lumivard-bench: begin" and
# "lumivard-bench: end". Prints one tab-separated line: KEY, then per photo the calls, the
# read-like calls, the bytes they delivered and the bytes of file mappings.
#
#   awk -v key=made/this -v photos=250 -f scripts/count-syscalls.awk LOG
/lumivard-bench: begin/ { on = 1; next }
/lumivard-bench: end/ { on = 0; next }
on {
    line = $0
    sub(/^[0-9]+ +/, "", line)             # the process id that -f puts first
    if (line ~ /^(\+\+\+|---)/) { next }   # signals and exits are no calls
    name = line
    sub(/\(.*/, "", name)
    result = line
    sub(/.*\) += /, "", result)
    calls++
    if (name ~ /^p?readv?(64)?$/) {
        reads++
        if (result + 0 > 0) { bytes += result + 0 }
    }
    if (name == "mmap") {
        split(line, argument, ", ")
        if (argument[5] != "-1") { mapped += argument[2] }   # a mapping of a file, not anonymous
    }
}
END { printf "%s\t%.2f\t%.2f\t%.1f\t%.1f\n", key, calls / photos, reads / photos, bytes / photos, mapped / photos }
