#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    // A test run started by hand must not write into the user's real data folder either.
    if (std::getenv ("XDG_DATA_HOME") == nullptr)
    {
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("k340-test-data-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
        dir.createDirectory();
        setenv ("XDG_DATA_HOME", dir.getFullPathName().toRawUTF8(), 1);
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
