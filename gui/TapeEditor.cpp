/*
 * Builds the plug-in window around the panel container and sizes it. A hidden bypass toggle is
 * bound to the bypass parameter and kept in step with the deck's power hot spot. The two expand
 * buttons are restored from stored extra values, and the window size comes from the stored width
 * and the design height of the visible panels. Clicking an expand button stores its new state and
 * starts the container's fade overlay, and the resize runs in the fade's callback. applySize reads
 * the expand toggles, so it must run after they are restored.
 */
#include "gui/TapeEditor.h"

#include "gui/Artwork.h"
#include "plugin/PluginProcessor.h"

TapeEditor::TapeEditor (PluginProcessor& p)
    : juce::AudioProcessorEditor (p), link (p), container (link), about ("1.2.1", AboutWindow::compilerBuildDate())
{
    // Text drawn with the default font uses the embedded face.
    getLookAndFeel().setDefaultSansSerifTypeface (Artwork::typeface());

    bypassButton.setName (pBypassBtn);
    bypassButton.setClickingTogglesState (true);
    bypassButton.addListener (this);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (link.valueTreeState(), pBypassBtn, bypassButton);
    container.transport.bypassButton = &bypassButton;
    // The attachment has already given the toggle the parameter's value, so this pushes the
    // inverse into the power spot: power shows on while not bypassed.
    buttonClicked (&bypassButton);   // the deck's power hot spot starts in step

    // Expansion is stored as state + 1; nothing stored shows the deck and hides the bar.
    const int fx = (int) link.extra (Globals::pExpandFXBtn) - 1;
    const int low = (int) link.extra (Globals::pExpandLowBarBtn) - 1;
    // Example: stored 0 gives -1 and falls back to the container default, stored 1 gives 0
    // (hidden) and stored 2 gives 1 (shown). dontSendNotification keeps the restore from reaching
    // buttonClicked, which would write the value back and start a fade.
    container.fxExpand.setToggleState (fx == -1 ? PanelContainer::fxDefault != 0 : fx != 0, juce::dontSendNotification);
    container.barExpand.setToggleState (low == -1 ? PanelContainer::barDefault != 0 : low != 0, juce::dontSendNotification);
    container.fxExpand.addListener (this);
    container.barExpand.addListener (this);

    addAndMakeVisible (container);
    addChildComponent (about);
    applySize();
}

TapeEditor::~TapeEditor()
{
    container.fxExpand.removeListener (this);
    container.barExpand.removeListener (this);
    bypassButton.removeListener (this);
    bypassAttachment.reset();
}

int TapeEditor::baseHeightFor (bool deckShown, bool barShown)
{
    // Traced: both shown gives 787, deck hidden gives 787 - 330 = 457, bar hidden gives 787 - 177
    // + 20 = 630, and both hidden gives 300.
    return 787 - (deckShown ? 0 : 330) - (barShown ? 0 : 177) + (barShown ? 0 : 20);
}

void TapeEditor::applySize()
{
    const int base = baseHeightFor (container.fxExpand.getToggleState(), container.barExpand.getToggleState());
    link.guiBaseHeight = (float) base;
    const double storedWidth = (double) link.extra (Globals::pWindowWidth);
    const int width = storedWidth > 0 ? (int) storedWidth : designWidth;
    // Height scales with width at the design ratio. Example: a stored width of 1176 with both
    // panels shown gives 1176 / 784 * 787 = 1180.5, truncated to 1180. A stored width of zero or
    // less falls back to 784.
    setSize (width, (int) ((float) width / (float) designWidth * (float) base));
    container.resized();   // the base height may change while the size stays
    repaint();
}

void TapeEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void TapeEditor::resized()
{
    container.setBounds (getLocalBounds());
    const auto main = container.mainPanel.getBounds();
    const int w = (int) ((float) main.getWidth() * 0.5f);
    // The about window is half the main panel's width, centred horizontally, with its vertical
    // offset worked out from the main panel's height.
    about.setBounds ((int) ((float) (getWidth() - w) * 0.5f), (int) ((float) (getHeight() - main.getHeight()) * 0.5f), w, main.getHeight());
}

void TapeEditor::buttonClicked (juce::Button* b)
{
    if (b == &bypassButton)
    {
        // The spot's own listener sets the bypass toggle to the inverse of the spot, which is the
        // state it already holds. The toggle state does not change, so no further notification is
        // sent and the round trip stops.
        container.transport.powerSpot.setToggleState (! bypassButton.getToggleState(), juce::sendNotificationSync);
        repaint();
        return;
    }
    if (b != &container.fxExpand && b != &container.barExpand)
        return;

    // Stored as state + 1 (2 shown, 1 hidden), the encoding the constructor decodes.
    const int stored = b->getToggleState() ? 2 : 1;
    const auto& key = b == &container.fxExpand ? Globals::pExpandFXBtn : Globals::pExpandLowBarBtn;
    link.setExtra (stored, key);

    // Resize while the window is black: the overlay is made tall enough to cover it after growing.
    auto& fade = container.fadeOverlay;
    addAndMakeVisible (fade);
    fade.setBounds (0, 0, getWidth(), 3 * getHeight());
    // The toggle has already changed and been stored, so applySize in the callback picks up the
    // new panel combination.
    fade.start ([this]
    {
        applySize();
        link.guiRefreshPending = true;
    });
}
