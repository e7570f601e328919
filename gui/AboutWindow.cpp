/*
 * Builds and lays out the About card. The constructor loads the logo and adds the link, paint
 * draws the card, logo and text, and resized places the link. Each measure is a fraction of the
 * current size, so the card scales with the component.
 */
#include "gui/AboutWindow.h"

#include "gui/Artwork.h"
#include "plugin/Globals.h"

AboutWindow::AboutWindow (juce::String v, juce::String date)
    : link ("sandwell-audio.example", juce::URL ("https://sandwell-audio.example")),
      version (std::move (v)), buildDate (std::move (date))
{
    logo = Artwork::image (Artwork::Picture::logo);
    link.setColour (juce::HyperlinkButton::textColourId, juce::Colours::white.withAlpha (0.8f));
    addAndMakeVisible (link);
    setSize (designWidth, designHeight);
}

juce::String AboutWindow::text() const
{
    return Globals::ProjectName + " v" + version + "\n\nBuild date: " + buildDate;
}

juce::Rectangle<int> AboutWindow::textArea() const
{
    // The text uses the right-hand column, min(width, 0.8 × height) wide. At 500 × 250 that column
    // is 200 wide and starts at x = 300.
    const int c = juce::jmin (getWidth(), (int) (0.8f * (float) getHeight()));
    return { getWidth() - c, 0, c, getHeight() };
}

void AboutWindow::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colours::black);
    g.setOpacity (0.8f);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 0.03f * w);
    g.setOpacity (1.0f);

    // The font scales with height: 15 at the design height of 250, and 30 at 500.
    g.setFont (15.0f * h / (float) designHeight);
    g.setColour (juce::Colours::white);
    const float side = 0.3f * w;
    // At 500 × 250 the logo is a 150 square centred at (100, 125).
    g.drawImage (logo, juce::Rectangle<float> (side, side).withCentre ({ 0.2f * w, 0.5f * h }));
    // The text fits in at most 10 lines, and a minimum horizontal scale of 1.0 keeps it from being
    // squashed.
    g.drawFittedText (text(), textArea(), juce::Justification::centred, 10, 1.0f);
}

void AboutWindow::resized()
{
    const int c = (int) (0.6f * (float) getWidth()), d = (int) (0.07f * (float) getHeight());
    // The link is 60 % wide and 7 % tall, centred across and at 95 % of the height. At 500 × 250
    // that is 300 × 17 at (100, 229).
    link.setBounds ((int) (0.5f * (float) getWidth()) - c / 2, (int) (0.95f * (float) getHeight()) - d / 2, c, d);
}
