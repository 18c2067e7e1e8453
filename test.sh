#!/usr/bin/env bash
# Builds Melodex twice (normal, and with AddressSanitizer + UndefinedBehaviorSanitizer),
# installing what it needs, and runs every test in both builds.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
jobs="$(nproc)"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for variant in build build-asan; do
    extra=()
    [ "$variant" = build-asan ] && extra=(-DMELODEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
    cmake -S . -B "$variant" -DMELODEX_WERROR=ON "${extra[@]}" >/dev/null
    cmake --build "$variant" -j"$jobs"
    ctest --test-dir "$variant" --output-on-failure -j"$jobs"
done
