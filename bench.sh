#!/usr/bin/env bash
# Builds the benchmarks in an optimised build (build-bench), makes the test data
# once (build-bench/data) and prints Melodex's times against grep, ripgrep,
# sort, wc and find on the same files. Options: --big (also a shelf of
# 5,000,000 entries), --rounds N (rounds per comparison, default 9).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh --bench
jobs="$(nproc)"
[ "$jobs" -gt 2 ] && jobs=2
# -O2, as the program itself is built (run.sh: RelWithDebInfo), without the debug data.
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DMELODEX_BENCH=ON -DMELODEX_TESTS=OFF \
    -DMELODEX_WERROR=ON >/dev/null
cmake --build build-bench -j"$jobs" --target melodex_bench Melodex
build-bench/bench/melodex_bench build-bench/data "$@"
