#pragma once

#include "Paint.h"

// One function per picture family; each returns a picture of exactly the listed size.
namespace pictures
{
juce::Image tapeDeck (bool withTapeAndLamps);   // 1 (deck) and 90 (empty deck overlay)
juce::Image transportLamp (int number);         // 64 .. 71
juce::Image reel (bool left, bool blue);        // 80, 83, 86, 89
juce::Image capstan();                          // 77
juce::Image headBlock (bool withTape = true);   // 74

juce::Image mainPanel (int number);             // 7, 8, 9, 98
juce::Image meterOverlay (int number);          // 93 .. 96
juce::Image needle (bool output);               // 91, 92
juce::Image meterGlare();                       // 108
juce::Image bottomBar();                        // 6
juce::Image topStrip();                         // 0
juce::Image collapsedBar();                     // 10
juce::Image logo();                             // 106

juce::Image control (int number);               // knobs, lamps, buttons, levers, switches
}
