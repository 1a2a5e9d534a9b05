#!/bin/sh
# Times the benchmark programs (empty.qs for the whole process of a plain run, then five
# programs) on the script machine (built and run with ortivex-cli, as a user would), on Lua 5.4 and on LuaJIT's interpreter (luajit -joff, when installed), in one run on
# the same machine, and prints each program's times and the machine's ratio to each.
# A time is the best CPU time (user + system) of RUNS runs (default 5), the three interpreters
# taking turns, so that a busy machine slows all of them alike.
# Usage: bench/compare_lua.sh [BUILD_DIR]   (default build/release; an optimised build)
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/release}
runs=${RUNS:-5}
cli=$build/bin/ortivex-cli
lua=$(command -v lua5.4 || true)
luajit=$(command -v luajit || true)
[ -x "$cli" ] || { echo "no ortivex-cli in $build/bin"; exit 2; }
[ -n "$lua" ] || { echo "lua5.4 is not installed (apt-get install lua5.4)"; exit 2; }
command -v perf > /dev/null || { echo "perf is not installed (apt-get install linux-perf)"; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# CPU seconds (task clock) of a command, its output discarded.
cpu() {
    perf stat -x, -e task-clock -o "$work/stat" "$@" > /dev/null
    awk -F, '/task-clock/ { printf "%.4f", $1 / 1000 }' "$work/stat"
}

# The smaller of two times.
least() {
    if [ -z "$1" ]; then echo "$2"; else echo "$1 $2" | awk '{ print ($2 < $1) ? $2 : $1 }'; fi
}

ratio() {
    echo "$1 $2" | awk '{ printf "%.2f", $1 / $2 }'
}

printf '%-13s %10s %10s %7s %10s %7s\n' program script lua5.4 ratio luajit ratio
for program in empty arith_loop fib sieve quicksort nested_calls; do
    "$cli" build "$here/$program.qs" -o "$work/$program.img" > /dev/null
    script=""
    reference=""
    jit=""
    k=0
    while [ "$k" -lt "$runs" ]; do
        # The sieve's 200,001 globals need a larger pool than the default; the empty program
        # shows the start-up of a plain run.
        if [ "$program" = empty ]; then
            script=$(least "$script" "$(cpu "$cli" run "$work/$program.img")")
        else
            script=$(least "$script" \
                "$(cpu "$cli" run "$work/$program.img" --budget -1 --pool 67108864)")
        fi
        reference=$(least "$reference" "$(cpu "$lua" "$here/$program.lua")")
        if [ -n "$luajit" ]; then
            jit=$(least "$jit" "$(cpu "$luajit" -joff "$here/$program.lua")")
        fi
        k=$((k + 1))
    done
    if [ -n "$luajit" ]; then
        printf '%-13s %9ss %9ss %6sx %9ss %6sx\n' "$program" "$script" "$reference" \
            "$(ratio "$script" "$reference")" "$jit" "$(ratio "$script" "$jit")"
    else
        printf '%-13s %9ss %9ss %6sx %10s %7s\n' "$program" "$script" "$reference" \
            "$(ratio "$script" "$reference")" - -
    fi
done
