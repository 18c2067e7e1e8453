#!/usr/bin/env bash
# Builds Melodex (installing what it needs) and starts it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target Melodex -j"$(nproc)"
exec build/Melodex "$@"
