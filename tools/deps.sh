#!/usr/bin/env bash
# Installs the Debian packages the build needs, only when something is missing.
# python3-markdown and weasyprint turn the user guide into PDFs (optional: the plug-in builds
# without them). With K340_FUZZ=1 also clang and its libFuzzer runtime, for tools/fuzz/run.sh.
set -euo pipefail
packages=(g++ cmake make pkg-config ccache rsync juce-modules-source libgtest-dev libbenchmark-dev
          libflac-dev libvorbis-dev libogg-dev libpng-dev libx11-dev fonts-inter python3-markdown weasyprint
          xvfb xauth)
if [ "${K340_FUZZ:-0}" = 1 ]; then
    packages+=(clang libclang-rt-dev)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi
