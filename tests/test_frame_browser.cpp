/*
 * Builds a real preset browser on a test processor and checks how it lists, selects, loads and
 * saves preset files. The fixture writes two preset files from the live processor state, rescans
 * the library, then puts the live state at values that differ from both files so each load is
 * visible. Each test calls open() to create the browser, and choose() or the browser's buttons to
 * move between presets. After each action, pumpMessages() lets queued work finish before the
 * parameters, the link's extras and the box contents are read.
 */
#include "PanelTestHelpers.h"

#include "gui/EditorLink.h"
#include "gui/PresetBrowser.h"
#include "presets/PresetManager.h"

using namespace panels_test;

// A library of Default, "Alpha" (input +2 dB) and "Beta" (input -3 dB, deck collapsed,
// classic meters), in that order.
class PresetBrowserTest : public PanelTest
{
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        // The browser takes this link by reference in open(), so it must exist before any test
        // opens one.
        editorLink = std::make_unique<EditorLink> (*processor);
        folder = processor->getPresetManager().presetsFolder;
        // Each saved file captures the whole live state at that moment, so later extras set for
        // Beta must not leak into Alpha; the lambda runs only for Beta.
        savePresetWith ("Alpha", 2.0f, {});
        savePresetWith ("Beta", -3.0f, [this]
        {
            link->setExtra (1, Globals::pExpandFXBtn);
            link->setExtra (2, Globals::pMeterThemeBtn);
            link->setExtra (3.5, Globals::pVuScrewSldr);
        });
        // Rescanning after both files are written is what puts them in the box after Default.
        processor->getPresetManager().rescan();
        // The live state now differs from both files, so a load shows up in the input level and a
        // kept view setting shows up in these extras.
        setParameter (pInputSldr, 0.0f);
        link->setExtra (2, Globals::pExpandFXBtn);
        link->setExtra (1, Globals::pMeterThemeBtn);
        link->setExtra (-1.5, Globals::pVuScrewSldr);
    }
    void TearDown() override
    {
        // The hook is static and shared by every test in the process, so it is cleared even when a
        // test fails before restoring it.
        PresetManager::beforeReplaceHook.store (nullptr);
        // The browser was built from *editorLink, so it goes first; both go before the base
        // teardown, which they were built on.
        browser.reset();
        editorLink.reset();
        PanelTest::TearDown();
    }
    void savePresetWith (const juce::String& name, float input, std::function<void()> extra)
    {
        setParameter (pInputSldr, input);
        // Every file stores index 0, so a later index of 1 after loading Alpha proves the index
        // comes from the list position, not from the file.
        link->setExtra (0, Globals::pPresetIndex);   // saved presets carry their position
        if (extra)
            extra();
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        ASSERT_TRUE (folder.getChildFile (name + Globals::PresetExtention).replaceWithData (state.getData(), state.getSize()));
    }
    void open()
    {
        // Constructing the browser fills the box from the library and selects the stored preset,
        // without loading it.
        browser = std::make_unique<PresetBrowser> (*link, *editorLink);
        browser->setSize (450, 38);
        pumpMessages();
    }
    void choose (int itemId)
    {
        // Without this flag a selection is undone rather than loaded; see
        // DrawingTheMenuArmsLoadingAndTheMenuFitsTheBox.
        browser->comboLook.menuUsed = 1;   // the user opened the menu
        browser->presetBox.setSelectedId (itemId, juce::sendNotificationSync);
        pumpMessages();
    }

    juce::File folder;
    std::unique_ptr<EditorLink> editorLink;
    std::unique_ptr<PresetBrowser> browser;
};

TEST_F (PresetBrowserTest, OpeningSelectsTheStoredPresetWithoutReloadingAndRechoosingReloads)
{
    // Alpha was loaded, then its input was changed.
    link->setExtra (1, Globals::pPresetIndex);
    link->setExtra ("Alpha", Globals::pPresetName);
    open();
    // Three items: Default plus the two saved presets. Item ids are 1-based, so Alpha at index 1
    // is id 2.
    ASSERT_EQ (browser->presetBox.getNumItems(), 3);
    EXPECT_EQ (browser->presetBox.getItemText (0), "Default");
    EXPECT_EQ (browser->presetBox.getSelectedId(), 2);
    EXPECT_EQ (browser->presetBox.getText(), "Alpha");
    EXPECT_NEAR (parameter (pInputSldr), 0.0f, 1e-4) << "opening must not reload the preset";

    // Choosing the selected item again runs its armed action, which reloads the file.
    browser->comboLook.menuUsed = 1;
    // Rebuilding the menu attaches an action only to the already-selected item, because picking it
    // again sends no change notification.
    browser->presetMenuChanged();
    bool armed = false;
    for (juce::PopupMenu::MenuItemIterator it (*browser->presetBox.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        EXPECT_EQ (item.action != nullptr, item.itemID == 2) << item.itemID;
        if (item.itemID == 2 && item.action)
        {
            item.action();
            armed = true;
        }
    }
    ASSERT_TRUE (armed);
    EXPECT_NEAR (parameter (pInputSldr), 2.0f, 1e-4);
    EXPECT_EQ (browser->presetChanged, 1);
    EXPECT_TRUE (link->presetLoading.load());
    // The file stores index 0 (see savePresetWith), yet the reload records 1, Alpha's list
    // position.
    EXPECT_EQ ((int) link->extra (Globals::pPresetIndex), 1);
}

TEST_F (PresetBrowserTest, LoadingKeepsTheViewSettingsAndArrowsStopAtTheEnds)
{
    open();
    EXPECT_EQ (browser->presetBox.getSelectedId(), 1);
    // Previous on the first item must neither move the selection nor count as a load.
    browser->previousButton.setToggleState (true, juce::sendNotificationSync);   // already first
    pumpMessages();
    EXPECT_EQ (browser->presetBox.getSelectedId(), 1);
    EXPECT_EQ (browser->presetChanged, 0);

    choose (3);   // Beta holds other view settings
    EXPECT_NEAR (parameter (pInputSldr), -3.0f, 1e-4);
    EXPECT_EQ (browser->presetBox.getText(), "Beta");
    // These are the values SetUp left live, not Beta's stored 1, 2 and 3.5, so the load kept the
    // view settings.
    EXPECT_EQ ((int) link->extra (Globals::pExpandFXBtn), 2);
    EXPECT_EQ ((int) link->extra (Globals::pMeterThemeBtn), 1);
    EXPECT_NEAR ((double) link->extra (Globals::pVuScrewSldr), -1.5, 1e-6);

    // The state is inverted rather than set to true because a toggle notifies only when its state
    // changes, so the click is always delivered.
    browser->nextButton.setToggleState (! browser->nextButton.getToggleState(), juce::sendNotificationSync);   // already last
    pumpMessages();
    EXPECT_EQ (browser->presetBox.getSelectedId(), 3);
    browser->previousButton.setToggleState (! browser->previousButton.getToggleState(), juce::sendNotificationSync);
    pumpMessages();
    // Going back from Beta (id 3) lands on Alpha (id 2) and loads it, so the input becomes Alpha's
    // +2 dB.
    EXPECT_EQ (browser->presetBox.getSelectedId(), 2);
    EXPECT_NEAR (parameter (pInputSldr), 2.0f, 1e-4);
}

TEST_F (PresetBrowserTest, ShownNameComesFromTheNameEntry)
{
    juce::ValueTree state ("K340");
    // With no extra entries at all, the shown name falls back to "Empty".
    EXPECT_EQ (PresetBrowser::displayedName (state), "Empty");
    state.appendChild (juce::ValueTree ("PARAM", {}, {}), nullptr);
    EXPECT_EQ (PresetBrowser::displayedName (state), "Empty");
    state.appendChild (juce::ValueTree (Globals::pEXTRATree, { { "id", Globals::pLinkBtn }, { "value", 2 } }), nullptr);
    // An extra entry whose id is not the name gives "false", not "Empty".
    EXPECT_EQ (PresetBrowser::displayedName (state), "false");
    state.appendChild (juce::ValueTree (Globals::pEXTRATree, { { "id", Globals::pPresetName }, { "value", "Warm Bus" } }), nullptr);
    EXPECT_EQ (PresetBrowser::displayedName (state), "Warm Bus");
    // A name entry ends the search, whatever follows.
    state.appendChild (juce::ValueTree (Globals::pEXTRATree, { { "id", Globals::pVuScrewSldr }, { "value", 1 } }), nullptr);
    EXPECT_EQ (PresetBrowser::displayedName (state), "Warm Bus");

}

TEST_F (PresetBrowserTest, SaveAsAddsSelectsReloadsAndClearsTheDot)
{
    open();
    setParameter (pInputSldr, 4.5f);
    link->setExtra (1, Globals::pRedDotState);
    const auto file = folder.getChildFile ("Crisp" + Globals::PresetExtention);
    browser->saveAs (file);
    pumpMessages();
    ASSERT_TRUE (file.existsAsFile());
    // Four files: Default, Alpha, Beta and the new Crisp.
    ASSERT_EQ (browser->presetFiles.size(), 4);
    const int index = browser->presetFiles.indexOf (file);
    EXPECT_EQ (index, 3);   // Alpha, Beta, Crisp after Default
    // Box ids are the file index plus one, so index 3 is id 4.
    EXPECT_EQ (browser->presetBox.getSelectedId(), index + 1);
    EXPECT_EQ (browser->presetBox.getText(), "Crisp");
    EXPECT_EQ ((int) link->extra (Globals::pPresetIndex), index);
    EXPECT_EQ ((int) link->extra (Globals::pRedDotState), 0);
    EXPECT_EQ (link->extra (Globals::pPresetName).toString(), "Crisp");
    // The save-as reloads the new file; it holds the 4.5 dB set just before, so the level is
    // unchanged.
    EXPECT_NEAR (parameter (pInputSldr), 4.5f, 1e-4);

    // Save overwrites the selected preset with the current sound.
    setParameter (pInputSldr, -6.0f);
    browser->saveButton.setToggleState (! browser->saveButton.getToggleState(), juce::sendNotificationSync);
    // A separate processor reads the file back, so the check sees what was written to disk rather
    // than the live state.
    PluginProcessor other;
    juce::MemoryBlock content;
    ASSERT_TRUE (file.loadFileAsData (content));
    other.setStateInformation (content.getData(), (int) content.getSize());
    EXPECT_NEAR (other.getValueTreeState().getRawParameterValue (pInputSldr)->load(), -6.0f, 1e-4);
}

TEST_F (PresetBrowserTest, AFailedSaveAsAlertsAndKeepsTheOldFile)
{
    open();
    const auto file = folder.getChildFile ("Alpha" + Globals::PresetExtention);
    juce::MemoryBlock before;
    ASSERT_TRUE (file.loadFileAsData (before));
    int alerts = 0;
    browser->showSaveError = [&] { ++alerts; };
    // A hook that returns false makes the replace step refuse, so the save-as fails without
    // touching the file.
    PresetManager::beforeReplaceHook.store ([] (const juce::File&) { return false; });
    setParameter (pInputSldr, 9.0f);
    browser->saveAs (file);
    PresetManager::beforeReplaceHook.store (nullptr);
    EXPECT_EQ (alerts, 1);
    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_TRUE (before == after);
    // An empty file is what a dismissed dialog yields; it must neither save nor alert, so the
    // count stays at 1.
    browser->saveAs (juce::File());   // dialog dismissed
    EXPECT_EQ (alerts, 1);
}

TEST_F (PresetBrowserTest, RedDotIsAFiftiethOfTheWidthAtTheTopLeft)
{
    open();
    const auto clean = snapshot (*browser, "browser_clean");
    link->setExtra (1, Globals::pRedDotState);
    const auto dotted = snapshot (*browser, "browser_dot");
    const auto red = [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 60 && c.getBlue() < 60; };
    // d = 450 / 50 = 9 pixels.
    EXPECT_TRUE (red (dotted.getPixelAt (4, 4)));
    EXPECT_TRUE (red (dotted.getPixelAt (1, 4)));
    EXPECT_FALSE (red (dotted.getPixelAt (11, 4)));
    EXPECT_FALSE (red (dotted.getPixelAt (4, 11)));
    EXPECT_FALSE (red (clean.getPixelAt (4, 4)));
    EXPECT_EQ (browser->saveButton.getBounds(), juce::Rectangle<int> (0, 0, 70, 38));
    // The box is centred in the 450-wide browser: centre 225 minus half of its 250 width gives x
    // 100.
    EXPECT_EQ (browser->presetBox.getBounds(), juce::Rectangle<int> (225 - 125, 0, 250, 38));
    // 176.5 * 2 = 353.
    EXPECT_EQ (browser->nextButton.getX(), (int) (176.5f * 2.0f));

    // Clearing also forgets a change the watch noticed but has not marked yet.
    processor->startRedDotWatch();
    // With the watch running, a parameter change is only noted as pending until the watch's timer
    // marks the dot.
    setParameter (pInputSldr, 1.0f);
    ASSERT_TRUE (processor->isRedDotPending());
    browser->clearRedDot();
    EXPECT_EQ ((int) link->extra (Globals::pRedDotState), 0);
    EXPECT_FALSE (processor->isRedDotPending());
    // Firing the watch's timer after the clear must not bring the dot back from the change that
    // was dropped.
    processor->timerCallback (PluginProcessor::redDotTimer);
    EXPECT_EQ ((int) link->extra (Globals::pRedDotState), 0);
    processor->stopRedDotWatch();
}

TEST_F (PresetBrowserTest, DrawingTheMenuArmsLoadingAndTheMenuFitsTheBox)
{
    open();
    ASSERT_EQ (browser->comboLook.menuUsed, 0);
    // Before the menu was ever shown, a selection loads nothing: the box returns to the name
    // of what is loaded.
    browser->presetBox.setSelectedId (2, juce::sendNotificationSync);
    pumpMessages();
    EXPECT_NEAR (parameter (pInputSldr), 0.0f, 1e-4);
    // The box returns to "Default" and the index stays 0: the rejected selection loaded nothing.
    EXPECT_EQ (browser->presetBox.getText(), "Default");
    EXPECT_EQ ((int) link->extra (Globals::pPresetIndex), 0);

    juce::Image image (juce::Image::ARGB, 200, 20, true);
    juce::Graphics g (image);
    // Drawing any menu item is what sets menuUsed, so only a menu that was really shown can load a
    // preset.
    browser->comboLook.drawPopupMenuItem (g, { 0, 0, 200, 20 }, false, true, false, true, false, "Alpha", {}, nullptr, nullptr);
    EXPECT_EQ (browser->comboLook.menuUsed, 1);
    EXPECT_EQ (image.getPixelAt (100, 0), juce::Colours::black) << "each item has a black outline";
    EXPECT_EQ (image.getPixelAt (100, 1), juce::Colour (0xffc9c9c9));

    juce::Label label;
    label.setSize (100, 17);
    for (int i = 0; i < 30; ++i)
        browser->presetBox.addItem ("extra " + juce::String (i), 100 + i);
    // 3 presets plus 30 added items make 33, so the minimum column count is 33 / 15 + 1 = 3.
    const auto options = browser->comboLook.getOptionsForComboBoxPopupMenu (browser->presetBox, label);
    EXPECT_EQ (options.getMinimumNumColumns(), 33 / 15 + 1);
    EXPECT_EQ (options.getMaximumNumColumns(), 9);
    EXPECT_EQ (options.getMinimumWidth(), browser->presetBox.getWidth());
    EXPECT_EQ (options.getStandardItemHeight(), 17);
    EXPECT_EQ (options.getItemThatMustBeVisible(), browser->presetBox.getSelectedId());
    EXPECT_EQ (browser->presetBox.findColour (juce::ComboBox::backgroundColourId), juce::Colour (0xffc9c9c9));
}
