#!/usr/bin/env bash
# Builds the benchmarks in an optimised build (build-bench), makes the test data
# once (build-bench/data) and prints Melodex's times against grep, ripgrep,
# sort, wc and find on the same files. Options: --big (also a shelf of
# 5,000,000 entries), --rounds N (rounds per comparison, default 9).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
if ! command -v rg >/dev/null 2>&1; then
    if [ "$(id -u)" -eq 0 ]; then
        as_root=()
    elif command -v sudo >/dev/null 2>&1; then
        as_root=(sudo)
    else
        echo "ripgrep is missing and there is no way to install it as root" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${as_root[@]}" apt-get update -q
    "${as_root[@]}" apt-get install -y -q --no-install-recommends ripgrep
fi
jobs="$(nproc)"
[ "$jobs" -gt 2 ] && jobs=2
# -O2, as the program itself is built (run.sh: RelWithDebInfo), without the debug data.
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DMELODEX_BENCH=ON -DMELODEX_TESTS=OFF \
    -DMELODEX_WERROR=ON >/dev/null
cmake --build build-bench -j"$jobs" --target melodex_bench
build-bench/bench/melodex_bench build-bench/data "$@"
