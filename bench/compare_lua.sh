#!/bin/sh
# Times the three benchmark programs on the script machine (built and run with ortivex-cli, as a
# user would) and on Lua 5.4, in one run on the same machine, and prints the ratio of each.
# Usage: bench/compare_lua.sh [BUILD_DIR]   (default build/release; an optimised build)
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/release}
cli=$build/bin/ortivex-cli
lua=$(command -v lua5.4 || true)
[ -x "$cli" ] || { echo "no ortivex-cli in $build/bin"; exit 2; }
[ -n "$lua" ] || { echo "lua5.4 is not installed (apt-get install lua5.4)"; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Wall seconds of a command, its output discarded.
seconds() {
    start=$(date +%s.%N)
    "$@" > /dev/null
    end=$(date +%s.%N)
    echo "$start $end" | awk '{ printf "%.3f", $2 - $1 }'
}

printf '%-12s %10s %10s %8s\n' program script lua5.4 ratio
for program in arith_loop fib sieve; do
    "$cli" build "$here/$program.qs" -o "$work/$program.img" > /dev/null
    # The sieve's 200,001 globals need a larger pool than the default.
    script=$(seconds "$cli" run "$work/$program.img" --budget -1 --pool 67108864)
    reference=$(seconds "$lua" "$here/$program.lua")
    ratio=$(echo "$script $reference" | awk '{ printf "%.2f", $1 / $2 }')
    printf '%-12s %9ss %9ss %7sx\n' "$program" "$script" "$reference" "$ratio"
done
