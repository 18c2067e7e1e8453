#!/usr/bin/env bash
# Line coverage of the fuzz targets' seed corpora: builds the six targets with
# clang's source-based coverage (in build-fuzzcov), runs each once over every
# input of fuzz/corpus/<target> (-runs=0), and prints the line coverage of the
# code each target is for, ending with one line per target:
#     coverage catalogue 93.4 %
# Set MELODEX_COVERAGE_DETAIL=1 to also print the lines never run.
set -euo pipefail
cd "$(dirname "$0")/.."

# The code each target is for: file names, matched as globs against the end of
# the source paths, so a file found in another folder still counts.
targets=(
    "catalogue  catalogue/catalogue.cpp catalogue/textrules.cpp"
    "profile    platform/profile.cpp platform/profiletext.cpp"
    "entry      catalogue/entry.cpp"
    "display    */display.cpp"
    "tags       platform/taglibreader.cpp"
    "tagfile    catalogue/tagfile.cpp"
)

scripts/deps.sh --coverage
build=build-fuzzcov
llvm_version=14
profdata="llvm-profdata-$llvm_version"
cov="llvm-cov-$llvm_version"
cover=(-fprofile-instr-generate -fcoverage-mapping)

CC=clang CXX=clang++ cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="${cover[*]}" -DCMAKE_EXE_LINKER_FLAGS="${cover[*]}" >/dev/null
names=()
for row in "${targets[@]}"; do
    read -r name _ <<<"$row"
    names+=("$name")
done
cmake --build "$build" -j2 --target "${names[@]/#/fuzz_}" >/dev/null

export QT_QPA_PLATFORM=offscreen
results=()
for row in "${targets[@]}"; do
    read -r name patterns <<<"$row"
    bin="$build/fuzz_$name"
    rm -rf "$build/profiles/$name"
    mkdir -p "$build/profiles/$name"
    LLVM_PROFILE_FILE="$build/profiles/$name/%p.profraw" \
        "$bin" -runs=0 "fuzz/corpus/$name" >"$build/fuzz_$name.replay.log" 2>&1 || {
        tail -n 30 "$build/fuzz_$name.replay.log" >&2
        echo "fuzz_$name failed on its corpus" >&2
        exit 1
    }
    "$profdata" merge -sparse "$build/profiles/$name"/*.profraw -o "$build/$name.profdata"

    # Per source file: its path, lines found and lines run (lcov summary).
    files=()
    found=0
    hit=0
    while read -r path lf lh; do
        for pattern in $patterns; do
            # shellcheck disable=SC2053 # the pattern is a glob on purpose
            if [[ "$path" == */$pattern ]]; then
                files+=("$path")
                found=$((found + lf))
                hit=$((hit + lh))
                break
            fi
        done
    done < <("$cov" export -format=lcov -summary-only "$bin" -instr-profile="$build/$name.profdata" |
        awk -F: '/^SF:/ { path = substr($0, 4) } /^LF:/ { lf = $2 } /^LH:/ { lh = $2 }
                 /^end_of_record/ { print path, lf, lh }')
    if [ ${#files[@]} -eq 0 ]; then
        echo "fuzz_$name: none of its files ($patterns) is in the build" >&2
        exit 1
    fi
    echo "== fuzz_$name: $(find "fuzz/corpus/$name" -type f | wc -l) inputs"
    "$cov" report "$bin" -instr-profile="$build/$name.profdata" "${files[@]}" |
        sed "s|$PWD/||"
    if [ "${MELODEX_COVERAGE_DETAIL:-0}" = 1 ]; then
        "$cov" show "$bin" -instr-profile="$build/$name.profdata" -show-line-counts \
            "${files[@]}" | grep -E '^ +[0-9]+\| +0\|' || true
    fi
    results+=("$(awk -v n="$name" -v f="$found" -v h="$hit" \
        'BEGIN { printf "coverage %s %.1f %%", n, (f ? 100 * h / f : 0) }')")
done
echo
printf '%s\n' "${results[@]}"
