#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The About window: logo, product name with version and build date, and a link to the
// maker's web page, on a translucent rounded black card. The editor shows and hides it.
class AboutWindow : public juce::Component
{
public:
    AboutWindow (juce::String version, juce::String buildDate);

    void paint (juce::Graphics&) override;
    void resized() override;

    // "Jun  2 2025": month, day padded with a space to two characters, year.
    static juce::String compilerBuildDate() { return __DATE__; }
    juce::String text() const;
    juce::Rectangle<int> textArea() const;

    juce::HyperlinkButton link;
    int aboutShowing = 0;         // requested by the editor
    int lastAppliedShowing = -1;  // last state the editor applied

    static constexpr int designWidth = 500, designHeight = 250;

private:
    juce::String version, buildDate;
    juce::Image logo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutWindow)
};
