#!/usr/bin/env bash
# Builds the state reader fuzzer with clang (libFuzzer, ASan, UBSan) and runs it over the
# fixtures of the damaged states for a bounded time.
# usage: tools/fuzz/run.sh [SECONDS]   (default 60; 0 only replays the fixtures)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-60}"
K340_FUZZ=1 "$root/tools/deps.sh"

build="$root/build-fuzz"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DK340_FUZZ=ON -DK340_BUILD_TESTS=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$(nproc)" --target k340_fuzz_state
fuzzer="$(find "$build" -type f -name k340_fuzz_state -perm -u+x | head -n 1)"

export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fixtures="$root/tests/fixtures/state"

# Every fixture once, as a regression check, then new inputs grown from them.
"$fuzzer" -timeout=10 "$fixtures"/*
if [ "$seconds" -gt 0 ]; then
    corpus="$(mktemp -d -t k340-fuzz.XXXXXX)"
    trap 'rm -rf "$corpus"' EXIT
    "$fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
        -dict="$root/tools/fuzz/state.dict" -print_final_stats=1 -artifact_prefix="$build/" "$corpus" "$fixtures"
fi
