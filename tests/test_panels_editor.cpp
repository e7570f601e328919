/*
 * Checks the plugin editor against the real processor. One test keeps the deck's power spot in
 * step with the bypass parameter. Another opens and closes the editor many times, firing its
 * timers each time, and requires the saved state and every parameter value to stay the same. Each
 * editor is handed to editorBeingDeleted before it is destroyed. A plain test checks the about
 * window's text, layout and build-date format.
 */
#include "PanelTestHelpers.h"

#include "gui/AboutWindow.h"
#include "gui/PluginEditor.h"

using namespace panels_test;

using PluginEditorTest = PanelTest;

TEST_F (PluginEditorTest, DeckPowerSpotAndBypassStayInStep)
{
    PluginEditor editor (*processor);
    setParameter (pBypassBtn, 1.0f);
    // Bypass on shows the power spot as off, and switching the spot on clears the bypass.
    EXPECT_FALSE (editor.container.transport.powerSpot.getToggleState());
    editor.container.transport.powerSpot.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (parameter (pBypassBtn), 0.0f);
    processor->editorBeingDeleted (&editor);
}

TEST_F (PluginEditorTest, OpeningAndClosingFiftyTimesChangesNoStoredValue)
{
    setParameter (pWPercSldr, 33.0f);
    link->setExtra (2, Globals::pLinkBtn);
    processor->prepareToPlay (44100.0, 256);
    const auto openAndClose = [this]
    {
        auto editor = std::make_unique<PluginEditor> (*processor);
        // Each timer fires once, so any state written during a refresh happens inside the loop and
        // would show in the comparison.
        editor->container.mainPanel.timerCallback (MainPanel::refreshTimer);
        editor->container.timerCallback (PanelContainer::bypassGestureTimer);
        editor->timerCallback (PluginEditor::presetTimer);
        pumpMessages (2);
        processor->editorBeingDeleted (editor.get());
        editor.reset();
    };
    // The first window stamps the version and the selected preset into the state.
    openAndClose();
    pumpMessages();
    juce::MemoryBlock before, after;
    processor->getStateInformation (before);
    std::vector<float> values;
    for (auto* p : processor->getParameters())
        values.push_back (p->getValue());

    for (int i = 0; i < 50; ++i)
        openAndClose();
    pumpMessages();
    processor->getStateInformation (after);
    // The saved state must be identical byte for byte after the fifty cycles.
    EXPECT_TRUE (before == after);
    size_t i = 0;
    for (auto* p : processor->getParameters())
        EXPECT_EQ (p->getValue(), values[i++]) << p->getName (40);
}

TEST (AboutWindowTest, ShowsNameVersionAndBuildDateBesideTheLogo)
{
    AboutWindow about ("1.2.1", "Jun  2 2025");
    EXPECT_EQ (about.text(), "K340 Vela Tape v1.2.1\n\nBuild date: Jun  2 2025");
    // The version line, a blank line and the build-date line make three lines.
    EXPECT_EQ (juce::StringArray::fromLines (about.text()).size(), 3);
    about.setSize (500, 250);
    // The text takes the right 40 % of the window: 200 of 500 px, starting at x 300.
    EXPECT_EQ (about.textArea(), juce::Rectangle<int> (300, 0, 200, 250));
    EXPECT_EQ (about.link.getBounds(), juce::Rectangle<int> (100, 229, 300, 17));
    const auto date = AboutWindow::compilerBuildDate();
    // The build date follows the standard __DATE__ layout: 11 characters, a space at index 6 and
    // the year in digits after it.
    EXPECT_EQ (date.length(), 11);
    EXPECT_EQ (date[6], ' ');
    EXPECT_TRUE (date.substring (7).containsOnly ("0123456789"));
    snapshot (about, "about");
}
