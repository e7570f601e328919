#include "PanelTestHelpers.h"

#include "gui/AboutWindow.h"
#include "gui/TapeEditor.h"

using namespace panels_test;

using TapeEditorTest = PanelTest;

TEST_F (TapeEditorTest, OpensAtTheDefaultSizeAndExpandingTheBarResizesBehindTheFade)
{
    TapeEditor editor (*processor);
    EXPECT_EQ (editor.getWidth(), 784);
    EXPECT_EQ (editor.getHeight(), 630);
    EXPECT_TRUE (editor.container.transport.isVisible());
    EXPECT_FALSE (editor.container.bottomBar.isVisible());

    editor.container.barExpand.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ ((int) link->extra (Globals::pExpandLowBarBtn), 2);
    EXPECT_EQ (editor.getHeight(), 630) << "nothing changes until the screen is black";
    auto& fade = editor.container.fadeOverlay;
    EXPECT_EQ (fade.getParentComponent(), &editor);
    for (int i = 0; i < 10; ++i)
        fade.timerCallback (FadeOverlay::fadeInTimer);
    fade.timerCallback (FadeOverlay::blackTimer);
    EXPECT_EQ (editor.getHeight(), 787);
    EXPECT_TRUE (editor.container.bottomBar.isVisible());
    EXPECT_EQ (editor.container.bottomBar.getBounds(), juce::Rectangle<int> (0, 610, 784, 177));
    snapshot (editor, "editor_full");

    // The power hot spot of the deck and the bypass toggle stay in step.
    setParameter (pBypassBtn, 1.0f);
    EXPECT_FALSE (editor.container.transport.powerSpot.getToggleState());
    editor.container.transport.powerSpot.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (parameter (pBypassBtn), 0.0f);
}

TEST_F (TapeEditorTest, StoredExpansionAndWidthAreRestored)
{
    link->setExtra (1, Globals::pExpandFXBtn);       // deck collapsed
    link->setExtra (2, Globals::pExpandLowBarBtn);   // bar shown
    link->setExtra (1000, Globals::pWindowWidth);
    TapeEditor editor (*processor);
    EXPECT_EQ (editor.getWidth(), 1000);
    EXPECT_EQ (editor.getHeight(), (int) (1000.0f / 784.0f * 457.0f));
    EXPECT_FALSE (editor.container.transport.isVisible());
    EXPECT_EQ (TapeEditor::baseHeightFor (false, false), 300);
    EXPECT_EQ (TapeEditor::baseHeightFor (true, false), 630);
}

TEST_F (TapeEditorTest, OpeningAndClosingFiftyTimesChangesNoStoredValue)
{
    setParameter (pWPercSldr, 33.0f);
    link->setExtra (2, Globals::pLinkBtn);
    processor->prepareToPlay (44100.0, 256);
    juce::MemoryBlock before, after;
    processor->getStateInformation (before);
    std::vector<float> values;
    for (auto* p : processor->getParameters())
        values.push_back (p->getValue());

    for (int i = 0; i < 50; ++i)
    {
        auto editor = std::make_unique<TapeEditor> (*processor);
        editor->container.mainPanel.timerCallback (MainPanel::refreshTimer);
        editor->container.timerCallback (PanelContainer::bypassGestureTimer);
        pumpMessages (2);
        editor.reset();
    }
    pumpMessages();
    processor->getStateInformation (after);
    EXPECT_TRUE (before == after);
    size_t i = 0;
    for (auto* p : processor->getParameters())
        EXPECT_EQ (p->getValue(), values[i++]) << p->getName (40);
}

TEST (AboutWindowTest, ShowsNameVersionAndBuildDateBesideTheLogo)
{
    AboutWindow about ("1.2.1", "Jun  2 2025");
    EXPECT_EQ (about.text(), "K340 Vela Tape v1.2.1\n\nBuild date: Jun  2 2025");
    EXPECT_EQ (juce::StringArray::fromLines (about.text()).size(), 3);
    about.setSize (500, 250);
    EXPECT_EQ (about.textArea(), juce::Rectangle<int> (300, 0, 200, 250));
    EXPECT_EQ (about.link.getBounds(), juce::Rectangle<int> (100, 229, 300, 17));
    const auto date = AboutWindow::compilerBuildDate();
    EXPECT_EQ (date.length(), 11);
    EXPECT_EQ (date[6], ' ');
    EXPECT_TRUE (date.substring (7).containsOnly ("0123456789"));
    snapshot (about, "about");
}
