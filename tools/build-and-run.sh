#!/usr/bin/env bash
# Installs what is missing, builds in Release, installs the plug-ins for the current user and
# renders the demo signal through the default settings.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/deps.sh"

build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DK340_BUILD_TESTS=OFF
cmake --build "$build" -j"$(nproc)"

artefacts="$build/K340VelaTape_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$HOME/.local/bin"
rm -rf "$HOME/.vst3/K340 Vela Tape.vst3" "$HOME/.lv2/K340 Vela Tape.lv2"
cp -r "$artefacts/VST3/K340 Vela Tape.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/K340 Vela Tape.lv2" "$HOME/.lv2/"
install -m 755 "$build/k340" "$HOME/.local/bin/k340"
echo "Installed: ~/.vst3/K340 Vela Tape.vst3, ~/.lv2/K340 Vela Tape.lv2, ~/.local/bin/k340"

"$build/k340" demo "$root/k340-demo.wav"
