#!/usr/bin/env bash
# Builds the unit tests with a sanitizer and runs them: "address" (ASan + UBSan, the default)
# or "thread" (TSan). The thread pass runs only the tests where threads meet (the processor's
# hand-over, real-time checks, editor and panels, option writer, concurrent preset passes):
# under TSan the DSP-heavy tests take long and prove nothing about threads. "--all" runs
# every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
kind="${1:-address}"
case "$kind" in
    address|thread) ;;
    *) echo "usage: $0 [address|thread] [--all]" >&2; exit 2 ;;
esac
only=""
if [ "$kind" = thread ] && [ "${2:-}" != "--all" ]; then
    only='^(Processor|Realtime|Editor|PluginEditor|GlobalOptionWriter|PresetLibrary|PanelContainer|MainPanel|BottomBar|TransportPanel|LevelMeter|SliderLinker|PictureLibrary|DimmingTransition|NonFiniteInput)'
fi
"$root/tools/deps.sh"

build="$root/build-$kind"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DK340_SANITIZE="$kind" -DK340_BUILD_TESTS=ON
cmake --build "$build" -j"$(nproc)" --target k340_tests k340
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=1"
export TSAN_OPTIONS="halt_on_error=1"
(cd "$build" && ctest --output-on-failure -j"$(nproc)" -E HostLoadsBuiltPlugins ${only:+-R "$only"})
