#!/usr/bin/env bash
# Builds and runs every test: the unit and processor tests, the host test that loads the built
# VST3 and LV2, then the same unit tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# then under ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/deps.sh"

build="$root/build-tests"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DK340_BUILD_TESTS=ON
cmake --build "$build" -j"$(nproc)"
(cd "$build" && ctest --output-on-failure -j"$(nproc)")

"$root/tools/sanitize.sh" address
"$root/tools/sanitize.sh" thread
