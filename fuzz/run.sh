#!/usr/bin/env bash
# Builds the libFuzzer targets in a clang build of their own, runs each one over every seed in
# fuzz/seeds/<name>/, then fuzzes it for the given number of seconds starting from its seeds
# and the corpus of earlier runs, with fuzz/dictionaries/<name>.dict where there is one, a target
# per core at a time. Fails when any target finds a crash, a leak, a broken invariant or an input
# that runs too long; the input is kept under <build>/findings/ and the output under
# <build>/fuzz-logs/.
#   fuzz/run.sh [SECONDS_PER_TARGET]      (default 600)
#   ZANBO_FUZZ_BUILD=dir                  build folder (default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
build=${ZANBO_FUZZ_BUILD:-build-fuzz}

cmake -S . -B "$build" -G Ninja -DZANBO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0
# Targets that write files do it in memory where the machine allows.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm

logs=$build/fuzz-logs
mkdir -p "$build/findings" "$logs"
rm -f "$logs"/*.failed "$logs"/*.report

# One target: its seeds, then fuzzing; what it reports goes to its .report file, and a .failed
# file marks a fault.
fuzz_target() {
    local fuzzer=$1 name seeds corpus dictionary
    name=$(basename "$fuzzer" _fuzzer)
    seeds=fuzz/seeds/$name
    corpus=$build/corpus/$name
    mkdir -p "$corpus"
    local options=(-timeout=20 -rss_limit_mb=2560 -artifact_prefix="$build/findings/$name-")
    dictionary=fuzz/dictionaries/$name.dict
    [ -f "$dictionary" ] && options+=(-dict="$dictionary")
    echo "== $name: $(find "$seeds" -type f | wc -l) seeds, then ${seconds} s"
    if ! "$fuzzer" "${options[@]}" "$seeds"/* >"$logs/$name-seeds.log" 2>&1; then
        cat "$logs/$name-seeds.log"
        echo "$name (seeds)" >"$logs/$name.failed"
        return
    fi
    if ! "$fuzzer" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 \
        "$corpus" "$seeds" >"$logs/$name.log" 2>&1; then
        tail -n 60 "$logs/$name.log"
        echo "$name" >"$logs/$name.failed"
        return
    fi
    grep -E '^stat::number_of_executed_units|^Done' "$logs/$name.log" || true
}

# A target per core at a time: each is one process on one core.
parallel=$(nproc 2>/dev/null || echo 2)
running=0
for fuzzer in "$build"/fuzz/*_fuzzer; do
    if [ "$running" -ge "$parallel" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    fuzz_target "$fuzzer" >"$logs/$(basename "$fuzzer" _fuzzer).report" 2>&1 &
    running=$((running + 1))
done
wait

failed=()
for report in "$logs"/*.report; do
    cat "$report"
    name=$(basename "$report" .report)
    [ -f "$logs/$name.failed" ] && failed+=("$(cat "$logs/$name.failed")")
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzzing found faults in: ${failed[*]} (inputs in $build/findings/)" >&2
    exit 1
fi
echo "Fuzzing found nothing."
