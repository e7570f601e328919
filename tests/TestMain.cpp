#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "presets/PresetManager.h"

#include <cstdlib>

int main (int argc, char** argv)
{
    // Every test process gets a data root of its own, below the one it was given (or the
    // temporary folder), so presets and options written by one test never reach another, and
    // the user's real data folder is never touched.
    juce::File base = juce::File::getSpecialLocation (juce::File::tempDirectory);
    if (const char* given = std::getenv ("XDG_DATA_HOME"); given != nullptr && *given == '/')
        base = juce::File (juce::String::fromUTF8 (given));
    const auto root = base.getChildFile ("k340-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    root.createDirectory();
    setenv ("XDG_DATA_HOME", root.getFullPathName().toRawUTF8(), 1);

    // Tests build the libraries they need; the factory preset tests switch installing back on.
    PresetManager::installsFactoryPresets = false;

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }
    root.deleteRecursively();
    return result;
}
