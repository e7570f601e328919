#pragma once

#include <juce_core/juce_core.h>

namespace k340cli
{
// The k340 command-line tool: returns the exit code; errors go to err as one line.
int runCommandLine (const juce::StringArray& args, juce::OutputStream& out, juce::OutputStream& err);
} // namespace k340cli
