#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace k340cli
{
// `k340 screenshot OUT.png [options]`: paints the editor headlessly at a given state and size
// into a PNG. Throws std::runtime_error with a one-line message on bad input.
int commandScreenshot (const juce::StringArray& args, juce::OutputStream& out);

// Paints the component once so it asks for its pictures at the size shown, waits until the
// background decoders have every frame, and paints it again: never a stand-in frame. Throws
// std::runtime_error when the pictures do not arrive within timeoutMs.
juce::Image snapshotWhenDecoded (juce::Component&, int timeoutMs = 20000);
} // namespace k340cli
