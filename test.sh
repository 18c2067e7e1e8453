#!/usr/bin/env bash
# Builds Melodex twice (normal, and with AddressSanitizer + UndefinedBehaviorSanitizer),
# installing what it needs, checks the layers and the format, fuzzes the readers
# for a bounded time, and runs every test in both builds.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
# The structure first: includes only point down the layers, and the sources
# match .clang-format.
scripts/check-layers.sh
scripts/check-format.sh
jobs="$(nproc)"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Fuzzing: each target runs for a bounded time under AddressSanitizer and
# UndefinedBehaviorSanitizer, from its seed corpus: 25 seconds; the tag reader,
# the slowest, where runs of minutes still found new paths, 120; the tag file,
# whose format grows, 60 (MELODEX_FUZZ_SECONDS sets one time for all). A crash
# or a failed check fails the run and leaves the input in build-fuzz/.
CC=clang CXX=clang++ cmake -S fuzz -B build-fuzz -DMELODEX_WERROR=ON >/dev/null
cmake --build build-fuzz -j"$jobs"
for target in catalogue profile entry display tags tagfile; do
    case "$target" in
    tags) fuzz_seconds="${MELODEX_FUZZ_SECONDS:-120}" ;;
    tagfile) fuzz_seconds="${MELODEX_FUZZ_SECONDS:-60}" ;;
    *) fuzz_seconds="${MELODEX_FUZZ_SECONDS:-25}" ;;
    esac
    work="$(mktemp -d)"
    log="build-fuzz/fuzz_$target.log"
    if ! build-fuzz/fuzz_$target -max_total_time="$fuzz_seconds" -max_len=20000 \
        -artifact_prefix=build-fuzz/ -print_final_stats=1 "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
        tail -n 60 "$log" >&2
        echo "fuzz_$target failed; the input is in build-fuzz/" >&2
        rm -rf "$work"
        exit 1
    fi
    rm -rf "$work"
    echo "fuzz_$target: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log")"
done

# The test suites last, so that their summaries close the output.
for variant in build build-asan; do
    extra=()
    [ "$variant" = build-asan ] && extra=(-DMELODEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
    cmake -S . -B "$variant" -DMELODEX_WERROR=ON "${extra[@]}" >/dev/null
    cmake --build "$variant" -j"$jobs"
    ctest --test-dir "$variant" --output-on-failure -j"$jobs"
done
