/*
 * Builds the host's parameter layout from the shared table, adding one parameter per row in table
 * order, so the host sees them at their Param positions. Switch rows become bool parameters and
 * the rest float parameters over their table range. Text both ways goes through the table's
 * formatter and parser.
 */
#include "plugin/ParameterLayout.h"

using namespace Globals;

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (int i = 0; i < NumParams; ++i)
    {
        const auto& info = paramTable()[(size_t) i];
        const float defaultValue = info.defaultValue;
        const auto format = info.text;
        const bool kilo = info.kiloInput;

        if (info.isSwitch)
        {
            // A switch shows its state through the float formatter, as 0 or 1. When text is read
            // back, any non-zero number turns it on.
            auto attributes = juce::AudioParameterBoolAttributes()
                                  .withStringFromValueFunction ([format] (bool v, int) { return valueToText (format, v ? 1.0f : 0.0f); })
                                  .withValueFromStringFunction ([] (const juce::String& text) { return textToValue (text, false) != 0.0f; });
            // Parameter version hint 1; the name passes through JUCE's translation, and the
            // default is on for any non-zero table value.
            layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { *info.id, 1 },
                                                                    juce::translate (info.name),
                                                                    defaultValue != 0.0f,
                                                                    attributes));
        }
        else
        {
            auto attributes = juce::AudioParameterFloatAttributes()
                                  .withStringFromValueFunction ([format] (float v, int) { return valueToText (format, v); })
                                  .withValueFromStringFunction ([kilo] (const juce::String& text) { return textToValue (text, kilo); });
            // The skew shapes the control's travel: with symmetricSkew, as on Input and Output, it
            // bends both halves around the centre of the range.
            layout.add (std::make_unique<juce::AudioParameterFloat> (
                juce::ParameterID { *info.id, 1 },
                juce::translate (info.name),
                juce::NormalisableRange<float> (info.minimum, info.maximum, info.interval, info.skew, info.symmetricSkew),
                defaultValue,
                attributes));
        }
    }
    return layout;
}
