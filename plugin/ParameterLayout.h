#pragma once

#include "plugin/Globals.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The host parameters of the parameter table, with their ranges, defaults and value texts.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
