#!/usr/bin/env bash
# The suite under load: runs the whole suite RUNS times in a row (5 unless told)
# at ctest -j$(nproc), while a second copy of the same suite runs beside it from
# the same build folder, again and again, until the first copy is done. Every
# run of both copies must pass: the tests share no file, display, port or home
# (tests/common/isolatedhome.cpp, tests/isolation.cmake), so a test that fails
# only when the machine is busy or a neighbour runs is a fault to mend.
#
# usage: scripts/suite-under-load.sh [BUILD_DIR] [RUNS]   (after ./dev build or ./dev test)
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
runs="${2:-5}"
jobs="$(nproc)"
logs="$(mktemp -d)"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy

suite() {  # suite LOG: one run of the whole suite, its output in LOG
    (cd "$build" && ctest -j "$jobs" --output-on-failure --timeout 600) > "$1" 2>&1
}

# The second copy: whole runs one after the other until told to stop.
(
    n=0
    while [ ! -e "$logs/stop" ]; do
        n=$((n + 1))
        if suite "$logs/beside-$n.log"; then
            echo "beside run $n: passed"
        else
            echo "beside run $n: FAILED (log: $logs/beside-$n.log)"
        fi
    done
) > "$logs/beside.txt" &
beside=$!

failed=0
for i in $(seq 1 "$runs"); do
    start=$(date +%s)
    if suite "$logs/run-$i.log"; then
        echo "run $i of $runs: passed ($(( $(date +%s) - start )) s)"
    else
        echo "run $i of $runs: FAILED ($(( $(date +%s) - start )) s); log: $logs/run-$i.log"
        grep -E "^\s+[0-9]+ - " "$logs/run-$i.log" || true
        failed=1
    fi
done
touch "$logs/stop"
wait "$beside"
cat "$logs/beside.txt"
if grep -q FAILED "$logs/beside.txt"; then
    failed=1
fi
[ "$failed" -eq 0 ] && echo "all runs passed (logs in $logs)" || echo "some runs failed (logs in $logs)"
exit "$failed"
