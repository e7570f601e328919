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

# The user guides the settings menu opens, into the data root the plug-in reads.
guides="${XDG_DATA_HOME:-$HOME/.local/share}/Sandwell/K340 Vela Tape/User Guides"
if cmake --build "$build" --target guide; then
    mkdir -p "$guides"
    for suffix in EN EN_D; do
        install -m 644 "$build/guide/K340 Vela Tape User Guide-$suffix.pdf" "$guides/"
    done
    echo "Installed the user guides into $guides"
else
    echo "The user guide was not built (see above); the plug-in works without it." >&2
fi

"$build/k340" demo "$root/k340-demo.wav"
