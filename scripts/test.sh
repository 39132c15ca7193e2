#!/usr/bin/env bash
# Builds Pimo and runs every test: the formatting check, the full build with
# warnings as errors and its tests, clang-tidy over that build, then the engine
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# fuzzers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/check_format.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

# A compiler cache kept outside the clone: a later run on the same machine,
# from any clone, compiles only what changed. Paths are taken relative to the
# clone, so that two clones share their objects.
launcher=()
if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# Each step says how long it took, so that a slow one shows in the log.
step_started=$SECONDS
step_done() {
    echo "== $1: $((SECONDS - step_started)) s"
    step_started=$SECONDS
}
step_done "set-up and formatting"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIMO_WARNINGS_AS_ERRORS=ON "${launcher[@]}" >/dev/null
cmake --build build -j "$jobs"
step_done "build"
ctest --test-dir build --output-on-failure -j "$jobs"
step_done "tests"
scripts/check_tidy.sh build
step_done "clang-tidy"

# The sanitizer build keeps its assertions but is optimised a little (-O1,
# as the sanitizers' authors advise): it compiles as fast as -O0 and runs
# its tests twice as fast. Line tables are enough for the reports.
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPIMO_SANITIZE=ON \
    "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" \
    -DPIMO_BUILD_UI=OFF -DPIMO_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build-sanitize -j "$jobs"
step_done "sanitizer build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
step_done "sanitizer tests"

# Fuzzing: every parser of outside data, built with clang, ASan and UBSan, for
# a bounded time each (PIMO_FUZZ_SECONDS, 15 s by default: about two minutes
# in all on two cores, plus the build).
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIMO_BUILD_FUZZ=ON \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
    -DPIMO_BUILD_UI=OFF -DPIMO_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j "$jobs" --target pimo_fuzzers
step_done "fuzzer build"
scripts/run_fuzzers.sh build-fuzz "${PIMO_FUZZ_SECONDS:-15}"
step_done "fuzzing"
