#pragma once

#include <juce_core/juce_core.h>

namespace k340cli
{
// `k340 screenshot OUT.png [options]`: paints the editor headlessly at a given state and size
// into a PNG. Throws std::runtime_error with a one-line message on bad input.
int commandScreenshot (const juce::StringArray& args, juce::OutputStream& out);
} // namespace k340cli
