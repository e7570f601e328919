/*
 * Builds the full plugin editor on a test processor and checks the window frame around the panels.
 * The tests cover the stored window size and deck expansion, the display limits, and the top-bar
 * controls with their host parameter ids. They also cover the settings menu and its stored
 * choices, the user-guide files, the About overlay, the A/B slots and the preset browser's reload
 * hand-off. Timers are never left to run: each test calls the editor's or the fade overlay's
 * timerCallback by id to step through the deferred work. The settings choices persist in a shared
 * data root and a process-wide switch, so they are reset before the next instance reads them.
 */
#include "PanelTestHelpers.h"

#include "gui/PluginEditor.h"

using namespace panels_test;

namespace
{
struct MenuEntry { juce::String text; int id; bool ticked; };

// Every leaf item of a menu, submenus flattened.
std::vector<MenuEntry> leaves (const juce::PopupMenu& menu)
{
    // Iterating with the second argument true descends into submenus, so the result is one flat
    // list in menu order.
    std::vector<MenuEntry> out;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu == nullptr && ! item.isSeparator)
            out.push_back ({ item.text, item.itemID, item.isTicked });
    }
    return out;
}

bool isTicked (const juce::PopupMenu& menu, int id)
{
    for (const auto& e : leaves (menu))
        if (e.id == id)
            return e.ticked;
    // A missing id is reported as a test failure rather than silently read as unticked.
    ADD_FAILURE() << "no item " << id;
    return false;
}
} // namespace

class EditorFrameTest : public PanelTest
{
protected:
    std::unique_ptr<PluginEditor> open()
    {
        // Each call builds a new editor, which reads its size, theme and slot from what the
        // processor currently holds.
        return std::make_unique<PluginEditor> (*processor);
    }
    // Runs the expand/collapse fade to its black phase, where the resize happens.
    static void runFade (PluginEditor& editor)
    {
        // The fade is stepped through its fade-in timer ten times and then its black timer, the
        // point where the resize is applied.
        auto& fade = editor.container.fadeOverlay;
        for (int i = 0; i < 10; ++i)
            fade.timerCallback (FadeOverlay::fadeInTimer);
        fade.timerCallback (FadeOverlay::blackTimer);
    }
};

TEST_F (EditorFrameTest, SizeFollowsStoredWidthAndExpansion)
{
    {
        auto editor = open();
        // With nothing stored the editor opens at 784 x 630.
        EXPECT_EQ (editor->getWidth(), 784);
        EXPECT_EQ (editor->getHeight(), 630);
        EXPECT_FLOAT_EQ (editor->link.guiBaseHeight, 630.0f);
    }
    link->setExtra (1000, Globals::pWindowWidth);
    link->setExtra (2, Globals::pExpandFXBtn);
    link->setExtra (2, Globals::pExpandLowBarBtn);
    auto editor = open();
    EXPECT_EQ (editor->getWidth(), 1000);
    // At 1000 wide the height scales the 787 design height: 1000 / 784 * 787 = 1003.8, truncated
    // to 1003.
    EXPECT_EQ (editor->getHeight(), 1003);
    EXPECT_EQ (editor->container.getBounds(), juce::Rectangle<int> (0, 0, 1000, 1003));
    // Top bar controls scale with the window: the A/B selector at design x 550, width 48.
    EXPECT_EQ (editor->abButton.getBounds(), juce::Rectangle<int> ((int) (550.0f * 1000.0f / 784.0f), (int) (4.0f * 1003.0f / 787.0f),
                                                                    (int) (48.0f * 1000.0f / 784.0f), (int) (19.0f * 1003.0f / 787.0f)));
    EXPECT_EQ (editor->saveSizeButton.getY(), (int) (771.0f * 1003.0f / 787.0f));
    // The A/B button's look is told the button's current pixel size.
    EXPECT_EQ (editor->abLook.drawSize, (juce::Point<float> ((float) editor->abButton.getWidth(), (float) editor->abButton.getHeight())));
}

TEST_F (EditorFrameTest, LimitsComeFromTheDisplaysAndKeepTheAspectRatio)
{
    // For a 1440 x 900 display the maximum is 1296 x 810, nine tenths of each side; the minimum is
    // the design width and the given base height.
    const auto l = PluginEditor::limitsFor ({ 0, 0, 1440, 900 }, 787);
    EXPECT_EQ (l.minWidth, 784);
    EXPECT_EQ (l.minHeight, 787);
    EXPECT_EQ (l.maxWidth, 1296);
    EXPECT_EQ (l.maxHeight, 810);
    // Headless: no display, so the window can only be the design size.
    const auto none = PluginEditor::limitsFor ({}, 630);
    // An empty display area yields the design size as the maximum.
    EXPECT_EQ (none.maxWidth, 784);
    EXPECT_EQ (none.maxHeight, 630);

    auto editor = open();
    // The display source is swapped for a fixed rectangle so setupWindow sees a display even
    // headless.
    editor->displayArea = [] { return juce::Rectangle<int> (0, 0, 1440, 900); };
    editor->setupWindow();
    auto* c = editor->getConstrainer();
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->getMaximumWidth(), 1296);
    EXPECT_EQ (c->getMaximumHeight(), 810);
    // The minimum height follows the editor's current base height of 630, not the 787 passed
    // above.
    EXPECT_EQ (c->getMinimumHeight(), 630);
    EXPECT_NEAR (c->getFixedAspectRatio(), 784.0 / 630.0, 1e-9);
    EXPECT_TRUE (editor->isResizable());

    // A host asking for a size beyond the limits or off the ratio gets one inside both.
    for (auto request : { juce::Rectangle<int> (0, 0, 3000, 500), juce::Rectangle<int> (0, 0, 500, 500), juce::Rectangle<int> (0, 0, 1000, 900) })
    {
        // A request that is too wide, one that is square and one that is off ratio must all land
        // inside the limits and on the ratio.
        editor->setBoundsConstrained (request);
        const int w = editor->getWidth(), h = editor->getHeight();
        EXPECT_GE (w, 784);  EXPECT_LE (w, 1296);
        EXPECT_GE (h, 630);  EXPECT_LE (h, 810);
        EXPECT_NEAR ((double) w / h, 784.0 / 630.0, 0.01) << w << " x " << h;
    }
}

TEST_F (EditorFrameTest, CollapsingTheDeckKeepsTheWidthAndStoresTheChoice)
{
    link->setExtra (2, Globals::pExpandLowBarBtn);
    link->setExtra (900, Globals::pWindowWidth);
    auto editor = open();
    // Expanded height: 900 / 784 * 787 = 903.4, so 903.
    EXPECT_EQ (editor->getHeight(), (int) (900.0f / 784.0f * 787.0f));
    editor->container.fxExpand.setToggleState (false, juce::sendNotificationSync);
    // The choice is stored as soon as the toggle changes, before any resizing.
    EXPECT_EQ ((int) link->extra (Globals::pExpandFXBtn), 1);
    EXPECT_EQ (editor->getHeight(), (int) (900.0f / 784.0f * 787.0f)) << "nothing changes until the screen is black";
    runFade (*editor);
    EXPECT_FLOAT_EQ (editor->link.guiBaseHeight, 457.0f);
    EXPECT_FLOAT_EQ (processor->guiBaseHeight, 457.0f) << "the processor keeps it for the next window";
    EXPECT_EQ (editor->getWidth(), 900);
    // Collapsed height: 900 / 784 * 457 = 524.6, so 524.
    EXPECT_EQ (editor->getHeight(), (int) (900.0f / 784.0f * 457.0f));
    EXPECT_NEAR (editor->getConstrainer()->getFixedAspectRatio(), 784.0 / 457.0, 1e-9);
    EXPECT_TRUE (editor->isTimerRunning (PluginEditor::repaintTimer));
    // The repaint timer slows by 1 ms a tick from 100 ms and stops after 125 ms: 27 ticks.
    int ticks = 0;
    // The cap of 100 stops the loop if the timer never stops, so the count check fails instead of
    // hanging.
    while (editor->isTimerRunning (PluginEditor::repaintTimer) && ticks < 100)
    {
        editor->timerCallback (PluginEditor::repaintTimer);
        ++ticks;
    }
    EXPECT_EQ (ticks, 27);
}

TEST_F (EditorFrameTest, TopBarControlsCarryTheirParameterIdsAndMonoHidesTheWidthControls)
{
    {
        auto editor = open();
        EXPECT_TRUE (editor->widenerSlider.isVisible());
        EXPECT_TRUE (editor->widenerStageButton.isVisible());
        // These are the indices the host uses for the top-bar controls; the A/B selector has none
        // and gives -1.
        EXPECT_EQ (editor->getControlParameterIndex (editor->phaseButton), (int) Globals::Polarity);
        EXPECT_EQ (editor->getControlParameterIndex (editor->bypassButton), (int) Globals::Bypass);
        EXPECT_EQ (editor->getControlParameterIndex (editor->widenerSlider), (int) Globals::StageFocus);
        EXPECT_EQ (editor->getControlParameterIndex (editor->abButton), -1);
        editor->phaseButton.setToggleState (true, juce::sendNotificationSync);
        // Toggling the phase button writes straight to its parameter.
        EXPECT_EQ (parameter (pPhaseBtn), 1.0f);
    }
    auto layout = processor->getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    // Both buses are made mono before the next editor is built, which then hides the width
    // controls.
    ASSERT_TRUE (processor->setBusesLayout (layout));
    auto editor = open();
    EXPECT_FALSE (editor->widenerSlider.isVisible());
    EXPECT_FALSE (editor->widenerStageButton.isVisible());
    EXPECT_TRUE (editor->phaseButton.isVisible());
}

TEST_F (EditorFrameTest, SettingsMenuHoldsEveryItemAndTicksFromTheStoredValues)
{
    auto editor = open();
    // The switch is process-wide and other tests may have changed it, so it is cleared before the
    // menu reads it.
    ProcessWideSwitches::shared().colourBlind.store (0.0f);
    auto menu = editor->buildSettingsMenu();
    std::vector<std::pair<juce::String, int>> expected {
        { "About", 1 }, { "English", 4 }, { "German", 6 }, { "Japanese", 8 }, { "English", 11 }, { "German", 13 },
        { "Japanese", 15 }, { "Set Default Size", 17 }, { "Audio Dimming Transition", 18 }, { "Hiss Dim", 19 },
        { "Colorblind Mode", 20 }, { "Modern", 21 }, { "Classic ", 22 }, { "Off", 23 }, { "2x", 24 }, { "4x", 25 } };
    const auto items = leaves (menu);
    // The list must match in length, text and id; the menu groups it by checking leaves, never
    // submenu titles.
    ASSERT_EQ (items.size(), expected.size());
    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ (items[i].text, expected[i].first);
        EXPECT_EQ (items[i].id, expected[i].second);
    }
    // Nothing stored: dimming on by default, hiss dim and colour-blind off, modern meters.
    EXPECT_TRUE (isTicked (menu, PluginEditor::dimmingItem));
    EXPECT_FALSE (isTicked (menu, PluginEditor::hissDimItem));
    EXPECT_FALSE (isTicked (menu, PluginEditor::colourBlindItem));
    EXPECT_TRUE (isTicked (menu, PluginEditor::modernItem));
    EXPECT_FALSE (isTicked (menu, PluginEditor::classicItem));
    EXPECT_FALSE (isTicked (menu, PluginEditor::aboutItem));
    EXPECT_TRUE (isTicked (menu, PluginEditor::oversamplingOffItem));
    EXPECT_FALSE (isTicked (menu, PluginEditor::oversampling4xItem));

    // Each choice flips its own tick, and stores what the next instance reads.
    editor->menuResult (PluginEditor::dimmingItem);
    // Dimming is stored as 1 in the options, and the processor's switch drops to 0.
    EXPECT_EQ ((int) link->option (pDimFXBtn), 1);
    EXPECT_FLOAT_EQ (processor->getDimmingSwitch(), 0.0f);
    editor->menuResult (PluginEditor::hissDimItem);
    EXPECT_EQ (parameter (pHissDimBtn), 1.0f);
    editor->menuResult (PluginEditor::colourBlindItem);
    // Colour-blind mode sets the process-wide switch to 1 and stores 2 in the options.
    EXPECT_EQ (ProcessWideSwitches::shared().colourBlind.load(), 1.0f);
    EXPECT_EQ ((int) link->option (pColourBlindBtn), 2);
    editor->menuResult (PluginEditor::classicItem);
    EXPECT_EQ ((int) link->extra (Globals::pMeterThemeBtn), 2);
    // The classic choice is written to both the state's extras and the options, and the panel's
    // theme toggle follows at once.
    EXPECT_EQ ((int) link->option (Globals::pMeterThemeBtn), 2);
    EXPECT_TRUE (editor->container.mainPanel.themeToggle.getToggleState());
    editor->menuResult (PluginEditor::oversampling4xItem);
    // The 4x choice reaches the processor and both stores.
    EXPECT_EQ (processor->getOversamplingFactor(), 4);
    EXPECT_EQ ((int) link->extra (Globals::pOversampling), 4);
    EXPECT_EQ ((int) link->option (Globals::pOversampling), 4);

    // The menu is rebuilt here because ticks are read when it is built; later checks of this menu
    // show the state before the return to off.
    menu = editor->buildSettingsMenu();
    EXPECT_FALSE (isTicked (menu, PluginEditor::oversamplingOffItem));
    EXPECT_TRUE (isTicked (menu, PluginEditor::oversampling4xItem));
    // Back to off: later tests share this data root and expect new instances to start off.
    editor->menuResult (PluginEditor::oversamplingOffItem);
    EXPECT_EQ ((int) link->option (Globals::pOversampling), 1);
    EXPECT_EQ (processor->getOversamplingFactor(), 1);
    // These ticks come from the menu built before the return to off, so they show every flip made
    // above.
    EXPECT_FALSE (isTicked (menu, PluginEditor::dimmingItem));
    EXPECT_TRUE (isTicked (menu, PluginEditor::hissDimItem));
    EXPECT_TRUE (isTicked (menu, PluginEditor::colourBlindItem));
    EXPECT_FALSE (isTicked (menu, PluginEditor::modernItem));
    EXPECT_TRUE (isTicked (menu, PluginEditor::classicItem));

    // The colour-blind lamps are rebuilt on the next tick of the preset timer.
    EXPECT_EQ (editor->container.mainPanel.lowShelfLook.colourBlind, 0);
    editor->timerCallback (PluginEditor::presetTimer);
    EXPECT_EQ (editor->container.mainPanel.lowShelfLook.colourBlind, 1);
    EXPECT_EQ (editor->container.bottomBar.delaySpeedLook.colourBlind, 1);
    editor->menuResult (PluginEditor::colourBlindItem);
    // Turning colour-blind off again takes effect on the next tick too.
    editor->timerCallback (PluginEditor::presetTimer);
    EXPECT_EQ (editor->container.bottomBar.delayLook.colourBlind, 0);

    editor->menuResult (PluginEditor::modernItem);
    EXPECT_EQ ((int) link->extra (Globals::pMeterThemeBtn), 1);
    // Choosing modern stores 1 and turns the theme toggle off.
    EXPECT_FALSE (editor->container.mainPanel.themeToggle.getToggleState());
}

TEST_F (EditorFrameTest, UserGuidesOpenFromTheDataRootOrWarn)
{
    auto editor = open();
    juce::StringArray opened;
    int warnings = 0;
    // Opening and warning are replaced with counters, so the test never launches a viewer or a
    // dialog.
    editor->openDocument = [&] (const juce::File& f) { opened.add (f.getFullPathName()); return true; };
    editor->showMissingFileWarning = [&] { ++warnings; };

    const auto guide = PluginEditor::userGuideFile (PluginEditor::guideDarkDE);
    EXPECT_EQ (guide, dataRoot.folder.getChildFile ("Sandwell/K340 Vela Tape/User Guides/K340 Vela Tape User Guide-DE_D.pdf"));
    EXPECT_EQ (PluginEditor::userGuideFile (PluginEditor::guidePrintJA).getFileName(), "K340 Vela Tape User Guide-JA.pdf");
    // A menu id that is not a guide gives an empty file.
    EXPECT_EQ (PluginEditor::userGuideFile (PluginEditor::aboutItem), juce::File());

    editor->menuResult (PluginEditor::guideDarkDE);
    // The guide does not exist yet, so choosing it warns and opens nothing.
    EXPECT_EQ (warnings, 1);
    EXPECT_TRUE (opened.isEmpty());

    // A folder at the print guide's path does not count as the file, so choosing it still warns.
    guide.getParentDirectory().getChildFile ("K340 Vela Tape User Guide-DE.pdf").createDirectory();   // a folder is no guide
    editor->menuResult (PluginEditor::guidePrintDE);
    EXPECT_EQ (warnings, 2);

    // Writing any content at the dark guide's path makes it exist, so the next choice opens it
    // without warning.
    ASSERT_TRUE (guide.replaceWithText ("%PDF-1.4"));
    editor->menuResult (PluginEditor::guideDarkDE);
    EXPECT_EQ (warnings, 2);
    EXPECT_EQ (opened, juce::StringArray (guide.getFullPathName()));

    auto content = PluginEditor::createMissingFileContent();
    auto* label = dynamic_cast<juce::Label*> (content.get());
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getText(), "File does not exist!");
    // The warning content is a 300 x 200 label.
    EXPECT_EQ (label->getWidth(), 300);
    EXPECT_EQ (label->getHeight(), 200);
}

TEST_F (EditorFrameTest, AboutShowsOverABlurredCopyAndAClickClosesIt)
{
    auto editor = open();
    const auto before = snapshot (*editor, "frame_before_about");
    editor->menuResult (PluginEditor::aboutItem);
    // Choosing About only requests it; the about timer's tick shows it and hides the panels and
    // top-bar controls.
    EXPECT_FALSE (editor->about.isVisible()) << "the timer applies it";
    editor->timerCallback (PluginEditor::aboutTimer);
    EXPECT_TRUE (editor->about.isVisible());
    EXPECT_TRUE (editor->about.text().startsWith ("K340 Vela Tape v" K340_VERSION_STRING "\n")) << editor->about.text();
    EXPECT_FALSE (editor->container.isVisible());
    EXPECT_FALSE (editor->abButton.isVisible());
    const auto shown = snapshot (*editor, "frame_about");
    // The blurred copy stands in for the hidden panels: the picture is still there, darker.
    const juce::Rectangle<int> corner (0, 0, 150, 150);
    // The corner must be darker than before but keep more than half its brightness, so the blurred
    // copy is drawn rather than a blank.
    EXPECT_GT (brightness (shown, corner), 0.5f * brightness (before, corner));
    EXPECT_LT (brightness (shown, corner), brightness (before, corner));

    // A click on the link keeps the window; a click anywhere else closes it.
    editor->mouseDown (mouseEventOn (editor->about.link));
    // A click on the link is followed by an about-timer tick, and the window stays.
    editor->timerCallback (PluginEditor::aboutTimer);
    EXPECT_TRUE (editor->about.isVisible());
    editor->mouseDown (mouseEventOn (editor->about));
    // A click elsewhere does not hide the window at once; the next preset-timer tick closes it and
    // shows the panels again.
    EXPECT_TRUE (editor->about.isVisible());
    editor->timerCallback (PluginEditor::presetTimer);
    EXPECT_FALSE (editor->about.isVisible());
    EXPECT_TRUE (editor->container.isVisible());
    EXPECT_TRUE (editor->widenerSlider.isVisible());
}

TEST_F (EditorFrameTest, ABSlotsSwitchAndCopyTheCurrentSound)
{
    auto editor = open();
    setParameter (pInputSldr, 3.0f);
    // Switching to B loads the sound saved at startup, so the input falls from 3 dB to 0.
    editor->abButton.setToggleState (true, juce::sendNotificationSync);   // to B: the startup sound
    EXPECT_TRUE (processor->isSlotBActive());
    EXPECT_TRUE (processor->isBandSnapPending()) << "the restored sound's bands jump, not glide";
    // The 3 dB set on A was replaced by B's startup sound.
    EXPECT_NEAR (parameter (pInputSldr), 0.0f, 1e-4);
    setParameter (pInputSldr, -4.0f);

    // Copy while B is active overwrites A with B's sound.
    editor->abCopyButton.setToggleState (true, juce::sendNotificationSync);
    setParameter (pInputSldr, 6.0f);
    editor->abButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (processor->isSlotBActive());
    // A now holds the -4 dB copied from B.
    EXPECT_NEAR (parameter (pInputSldr), -4.0f, 1e-4);
    editor->abButton.setToggleState (true, juce::sendNotificationSync);
    // B kept its own later edit of 6 dB, because copying does not link the slots.
    EXPECT_NEAR (parameter (pInputSldr), 6.0f, 1e-4);

    // A new editor shows the active slot.
    editor.reset();
    auto again = open();
    EXPECT_TRUE (again->abButton.getToggleState());
    EXPECT_EQ (processor->getExtra (Globals::pVersion).toString(), K340_VERSION_STRING);
}

TEST_F (EditorFrameTest, SaveSizeAndSetDefaultSizeStoreTheWidth)
{
    link->setExtra (900, Globals::pWindowWidth);
    auto editor = open();
    // The stored width is zeroed first, so the 900 read afterwards must have come from the button
    // writing the window's current width.
    link->setExtra (0, Globals::pWindowWidth);
    editor->saveSizeButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ ((int) link->extra (Globals::pWindowWidth), 900);
    EXPECT_TRUE (editor->link.guiRefreshPending.load());

    editor->menuResult (PluginEditor::setDefaultSizeItem);
    // A new instance starts from the Default preset, which now holds the width.
    PluginProcessor fresh;
    EXPECT_EQ ((int) fresh.getExtra (Globals::pWindowWidth), 900);
}

TEST_F (EditorFrameTest, PresetBrowserSitsInTheTopBarAndALoadReappliesTheStoredView)
{
    auto editor = open();
    // At the design size the browser sits at x 279, y 4 in the top bar, 225 x 19.
    EXPECT_EQ (editor->presetBrowser.getBounds(), juce::Rectangle<int> (279, 4, 225, 19));
    snapshot (*editor, "frame_default");

    // A load asks the editor, through the browser's flag, to re-apply what the state holds.
    link->setExtra (2, Globals::pMeterThemeBtn);
    link->setExtra (1, Globals::pLinkBtn);
    link->setExtra (1, Globals::pRedDotState);
    // The editor re-applies the state only when both the link's loading flag and the browser's
    // changed counter are set.
    editor->link.presetLoading = true;
    editor->presetBrowser.presetChanged = 1;
    editor->timerCallback (PluginEditor::presetTimer);
    EXPECT_EQ (editor->presetBrowser.presetChanged, 0);
    EXPECT_FALSE (editor->link.presetLoading.load());
    // The reload clears the dot, asks for a band snap, applies the stored theme and resets the
    // link button.
    EXPECT_EQ ((int) link->extra (Globals::pRedDotState), 0);
    EXPECT_TRUE (processor->isBandSnapPending());
    EXPECT_TRUE (editor->container.mainPanel.themeToggle.getToggleState());
    EXPECT_FALSE (editor->container.mainPanel.linkButton.getToggleState());
    // After the reload the stored width is the editor's current 784.
    EXPECT_EQ ((int) link->extra (Globals::pWindowWidth), 784);

    // Storing the size marks the preset as changed.
    editor->saveSizeButton.setToggleState (! editor->saveSizeButton.getToggleState(), juce::sendNotificationSync);
    // Saving the size changes the state, so the dot comes back on.
    EXPECT_EQ ((int) link->extra (Globals::pRedDotState), 1);
}
