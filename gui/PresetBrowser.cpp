/*
 * Draws the preset box and its drop-down menu in a grey look, and runs the top bar's preset
 * controls. Those controls list preset files into the box, load the chosen one, step through the
 * list with the arrow buttons, and save over the selected file or to a new one picked in a dialog.
 * A load happens only after the drop-down has drawn an item or an arrow has been pressed, which
 * ComboBoxLook::menuUsed records. Around each load the red-dot change watch is stopped and
 * restarted a second later by watchStartTimer. A second timer keeps repainting the corner where
 * paintOverChildren draws the red dot.
 */
#include "gui/PresetBrowser.h"

#include "gui/EditorLink.h"
#include "gui/ProcessorLink.h"
#include "presets/PresetManager.h"

//==============================================================================
void ComboBoxLook::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // Boxes placed inside a ChoicePropertyComponent get square corners; every other box is rounded
    // with a 3-pixel radius.
    const float radius = box.findParentComponentOfClass<juce::ChoicePropertyComponent>() != nullptr ? 0.0f : 3.0f;
    g.setColour (menuBackground);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, radius);
    // The text colour is forced to black on every draw, so a text colour set on the box elsewhere
    // does not survive the next repaint.
    box.setColour (juce::ComboBox::textColourId, juce::Colours::black);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    // The outline is inset by half a pixel so the 1-pixel stroke falls on whole pixels. jmax keeps
    // the size non-negative for a box less than one pixel wide or tall.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, (float) width - 1.0f), juce::jmax (0.0f, (float) height - 1.0f), radius, 1.0f);

    // The arrow sits in a 20-pixel strip that ends 5 pixels from the right edge. For a 100×19 box
    // that strip is x 75 to 95 with centre line y 9, giving a chevron from (78, 7) through (85,
    // 12) to (92, 7).
    const juce::Rectangle<int> zone (width - 25, 0, 20, height);
    const int cy = height / 2;
    juce::Path arrow;
    arrow.startNewSubPath ((float) zone.getX() + 3.0f, (float) cy - 2.0f);
    arrow.lineTo ((float) zone.getCentreX(), (float) cy + 3.0f);
    arrow.lineTo ((float) zone.getRight() - 3.0f, (float) cy - 2.0f);
    // A disabled box keeps its arrow but fades it to 0.2 opacity.
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.2f));
    g.strokePath (arrow, juce::PathStrokeType (2.0f));
}

juce::PopupMenu::Options ComboBoxLook::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    // Setting the background here tints the popup with the same grey as the closed box.
    box.setColour (juce::ComboBox::backgroundColourId, menuBackground);
    // The minimum column count is one plus one for each full 15 items, so 40 presets ask for at
    // least 3 columns, capped at 9. Rows take the label's height so menu rows match the box text.
    return juce::PopupMenu::Options().withTargetComponent (&box)
                                     .withItemThatMustBeVisible (box.getSelectedId())
                                     .withMinimumWidth (box.getWidth())
                                     .withMinimumNumColumns (box.getNumItems() / 15 + 1)
                                     .withMaximumNumColumns (9)
                                     .withStandardItemHeight (label.getHeight())
                                     .withPreferredPopupDirection (juce::PopupMenu::Options::PopupDirection::downwards);
}

void ComboBoxLook::drawPopupMenuBackground (juce::Graphics& g, int, int)
{
    g.fillAll (menuBackground);
}

void ComboBoxLook::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                      bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                                      const juce::String& shortcutKeyText, const juce::Drawable* icon, const juce::Colour*)
{
    // Each row is cleared to the menu grey and framed with a 1-pixel black border before anything
    // else is drawn on it.
    g.setColour (menuBackground);
    g.fillRect (area);
    g.setColour (juce::Colours::black);
    g.drawRect (0, 0, area.getWidth(), area.getHeight(), 1);

    if (isSeparator)
    {
        auto r = area.reduced (5, 0);
        // The separator is a 1-pixel line at the vertical middle of the row, inset 5 pixels on
        // each side and drawn at low opacity.
        r.removeFromTop (juce::roundToInt ((float) r.getHeight() * 0.5f - 0.5f));
        g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha ((juce::uint8) 0x4c));
        g.fillRect (r.removeFromTop (1));
    }
    else
    {
        auto r = area.reduced (1);
        auto colour = juce::Colours::black;
        // Only an active, highlighted row gets the highlight fill and the highlightedText colour;
        // inactive rows keep black at half opacity.
        if (isHighlighted && isActive)
        {
            g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
            g.fillRect (r);
            colour = highlightedText;
        }
        else if (! isActive)
            colour = colour.withMultipliedAlpha (0.5f);
        g.setColour (colour);

        // The horizontal inset is at most 5 pixels, and less on rows narrower than 100 pixels,
        // where it is a twentieth of the width.
        r.reduce (juce::jmin (5, area.getWidth() / 20), 0);
        auto font = getPopupMenuFont();
        // The font is capped so the text fits the row. For a 20-pixel row, reduced(1) leaves 18
        // pixels, so the font may be at most about 13.8 pixels tall.
        const auto maxFontHeight = (float) r.getHeight() / 1.3f;
        if (font.getHeight() > maxFontHeight)
            font.setHeight (maxFontHeight);
        g.setFont (font);

        // A slot on the left, 5 pixels narrower than the row height, is reserved on every row so
        // ticked and unticked labels line up. An icon also pushes the text right by half the font
        // cap.
        auto iconArea = r.removeFromLeft (juce::jmin (juce::roundToInt ((float) r.getHeight()) - 5, r.getWidth())).toFloat();
        if (icon != nullptr)
        {
            icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
            r.removeFromLeft (juce::roundToInt (maxFontHeight * 0.5f));
        }
        else if (isTicked)
        {
            const auto tick = getTickShape (1.0f);
            g.fillPath (tick, tick.getTransformToScaleToFit (iconArea.reduced (iconArea.getWidth() / 5, 0).toFloat(), true));
        }

        if (hasSubMenu)
        {
            // The submenu marker is a right-pointing chevron sized from the menu font's ascent and
            // cut off the right end of the text area.
            const auto arrowH = 0.6f * getPopupMenuFont().getAscent();
            const auto x = (float) r.removeFromRight ((int) arrowH).getX();
            const auto halfH = (float) r.getCentreY();
            juce::Path path;
            path.startNewSubPath (x, halfH - arrowH * 0.5f);
            path.lineTo (x + arrowH * 0.6f, halfH);
            path.lineTo (x, halfH + arrowH * 0.5f);
            g.strokePath (path, juce::PathStrokeType (2.0f));
        }
        // A 3-pixel gap keeps the label clear of the submenu arrow or the right border.
        r.removeFromRight (3);
        g.drawFittedText (text, r, juce::Justification::centredLeft, 1);

        // Shortcut text shares the label's area, right-aligned, at three quarters of the font
        // height and slightly condensed.
        if (shortcutKeyText.isNotEmpty())
        {
            auto f2 = font;
            f2.setHeight (f2.getHeight() * 0.75f);
            f2.setHorizontalScale (0.95f);
            g.setFont (f2);
            g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
        }
    }
    // Any item being drawn means the drop-down has been opened; comboBoxChanged loads a preset
    // only once this flag is non-zero.
    menuUsed = 1;
}

//==============================================================================
PresetBrowser::PresetBrowser (ProcessorLink& l, EditorLink& e) : link (l), editorLink (e)
{
    // Each of the four buttons gets its own look with a 100 ms release delay and this component as
    // its listener, so all clicks arrive in buttonClicked.
    for (auto [button, look] : { std::pair<juce::ToggleButton*, looks::ButtonLook*> { &saveButton, &saveLook }, { &saveAsButton, &saveAsLook },
                                 { &previousButton, &previousLook }, { &nextButton, &nextLook } })
    {
        look->releaseDelayMs = 100;
        button->setLookAndFeel (look);
        addAndMakeVisible (button);
        button->addListener (this);
    }

    // The box reports a change two ways: onChange re-arms the menu actions in presetMenuChanged,
    // and the listener call runs comboBoxChanged, which does the loading.
    presetBox.onChange = [this] { presetMenuChanged(); };
    presetBox.setLookAndFeel (&comboLook);
    presetBox.addListener (this);
    comboLook.setColour (juce::ComboBox::backgroundColourId, juce::Colours::green);
    comboLook.setColour (juce::ComboBox::arrowColourId, juce::Colours::black);
    // When nothing is selected the box shows a tab-indented "Default" instead of staying blank.
    presetBox.setTextWhenNothingSelected ("\t  Default");
    presetBox.setJustificationType (juce::Justification::left);
    addAndMakeVisible (presetBox);

    // Fills the list and restores the stored index straight away. The red-dot repaint then runs
    // every 500 ms, and the change watch starts once, after one second.
    scanPresets();
    startTimer (redDotRepaintTimer, 500);
    startTimer (watchStartTimer, 1000);
}

PresetBrowser::~PresetBrowser()
{
    // Components must stop using their look-and-feel objects first, because comboLook is declared
    // after presetBox and so is destroyed before it.
    presetBox.removeListener (this);
    presetBox.setLookAndFeel (nullptr);
    for (auto* b : { &saveButton, &saveAsButton, &previousButton, &nextButton })
    {
        b->removeListener (this);
        b->setLookAndFeel (nullptr);
    }
    // Destroys any save dialog still open before the rest of the component is torn down.
    saveChooser.reset();
}

//==============================================================================
void PresetBrowser::resized()
{
    // Layout is given in a 225×19 design space and scaled to the real size. At 450 pixels wide,
    // the previous arrow at design x 38 lands at x 76 and is 22 pixels wide.
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto place = [&] (juce::Button& b, looks::ButtonLook& look, float x, float width)
    {
        // Every button spans the full height. Its look receives the new draw size and centre and
        // is flagged with needsAttach.
        b.setBounds ((int) (x * w / designWidth), 0, (int) (width * w / designWidth), (int) (designHeight * h / designHeight));
        look.drawSize = { (float) b.getWidth(), (float) b.getHeight() };
        look.drawCentre = look.drawSize * 0.5f;
        look.needsAttach = true;
    };
    place (saveButton, saveLook, 0.0f, 35.0f);
    place (previousButton, previousLook, 38.0f, 11.0f);
    // The right-hand buttons are placed from the artwork width. The next arrow sits at (450 − 97)
    // / 2 = 176.5 and save-as at (450 − 70) / 2 = 190 design units, so save-as ends exactly at
    // 225.
    place (nextButton, nextLook, (float) (int) (imageWidth - 97.0f) / 2.0f, 11.0f);
    place (saveAsButton, saveAsLook, (float) (int) (imageWidth - 70.0f) / 2.0f, 35.0f);

    // The box is 125 design units wide, takes the full height and is centred in the component.
    const int bw = (int) (125.0f * w / designWidth), bh = (int) (designHeight * h / designHeight);
    presetBox.setBounds ((int) (w * 0.5f) - bw / 2, (int) (h * 0.5f) - bh / 2, bw, bh);
}

void PresetBrowser::paintOverChildren (juce::Graphics& g)
{
    // The dot is drawn over the buttons whenever the stored red-dot flag is true. Its diameter is
    // a fiftieth of the width, 9 pixels at 450 wide.
    if ((bool) link.extra (Globals::pRedDotState))
    {
        const float d = (float) getWidth() / 50.0f;
        g.setColour (juce::Colours::red);
        g.fillEllipse (0.0f, 0.0f, d, d);
    }
}

void PresetBrowser::timerCallback (int timerID)
{
    if (timerID == redDotRepaintTimer)
    {
        // Only the top-left corner is repainted, limited to a quarter of the save-as button's
        // width and a third of its height. This lets the dot appear or vanish without repainting
        // the whole bar.
        const int w = juce::jmin (getWidth(), saveAsButton.getWidth() / 4);
        const int h = juce::jmin (getHeight(), saveAsButton.getHeight() / 3);
        // Before the first layout the sizes are zero, so nothing is repainted.
        if (w > 0 && h > 0)
            repaint (0, 0, w, h);
    }
    else if (timerID == watchStartTimer)
    {
        // Changes made by a load itself must not mark the preset as modified.
        stopTimer (watchStartTimer);
        // Stopping the timer first makes this a one-shot delay, which comboBoxChanged re-arms
        // after each load.
        editorLink.startRedDotWatch();
    }
}

//==============================================================================
void PresetBrowser::scanPresets()
{
    repaint();
    // Item IDs are the list index plus 1, because a combo box item ID must not be 0. Labels are
    // file names with Globals::NumOfCharsToDrop trailing characters removed.
    presetFiles = editorLink.presets().rescan();
    presetBox.clear (juce::dontSendNotification);
    for (int i = 0; i < presetFiles.size(); ++i)
        presetBox.addItem (presetFiles[i].getFileName().dropLastCharacters (Globals::NumOfCharsToDrop), i + 1);

    // An out-of-range stored index leaves the box text empty.
    const int k = (int) link.extra (Globals::pPresetIndex);
    presetBox.setText (juce::isPositiveAndBelow (k, presetFiles.size()) ? presetBox.getItemText (k) : juce::String(),
                       juce::sendNotificationAsync);
    // The asynchronous notifications reach comboBoxChanged later. While menuUsed is still 0 that
    // call only re-stores the index and name and loads nothing.
    presetBox.setSelectedItemIndex ((int) link.extra (Globals::pPresetIndex), juce::sendNotificationAsync);
}

void PresetBrowser::presetMenuChanged()
{
    // Re-choosing the selected item reports no change, so give it an action that reloads.
    auto* menu = presetBox.getRootMenu();
    // Every item in the root menu is visited, so only the currently selected ID carries the reload
    // action and stale actions on other items are cleared.
    for (juce::PopupMenu::MenuItemIterator it (*menu); it.next();)
    {
        auto& item = it.getItem();
        if (item.itemID == presetBox.getSelectedId())
            item.action = [this] { comboBoxChanged (&presetBox); };
        else
            item.action = nullptr;
    }
}

juce::String PresetBrowser::displayedName (const juce::ValueTree& state)
{
    juce::String text ("Empty");
    // Children are checked in order, and the first EXTRA child whose id is the preset name wins.
    // Any other EXTRA child turns the fallback into "false", so a state with EXTRA entries but no
    // name yields "false" and one with none yields "Empty".
    for (const auto& child : state)
    {
        if (! child.hasType (Globals::pEXTRATree))
            continue;
        if (child.getProperty ("id").toString() == Globals::pPresetName)
            return child.getProperty ("value").toString();
        text = "false";
    }
    return text;
}

void PresetBrowser::comboBoxChanged (juce::ComboBox*)
{
    // These four entries are read before loading and written back afterwards, so a loaded preset
    // leaves them as they were.
    const std::array<const juce::String*, 4> viewKeys { &Globals::pExpandFXBtn, &Globals::pExpandLowBarBtn,
                                                        &Globals::pMeterThemeBtn, &Globals::pVuScrewSldr };
    std::array<float, 4> view {};
    for (size_t i = 0; i < viewKeys.size(); ++i)
        view[i] = (float) (double) link.extra (*viewKeys[i]);

    // The file is looked up by the selected index in a fresh listing. An index outside it, or a
    // file that can't be read, changes nothing except the repaint.
    const auto list = editorLink.presets().listPresets();
    const int index = presetBox.getSelectedItemIndex();
    juce::MemoryBlock content;
    if (juce::isPositiveAndBelow (index, list.size()) && list[index].loadFileAsData (content))
    {
        // The index is stored even when no load follows, so scanPresets restores it the next time
        // it runs.
        link.setExtra (index, Globals::pPresetIndex);
        // Without menuUsed, notifications from scanPresets or setText only record the index. A
        // real load needs the menu to have been drawn or an arrow to have been pressed.
        if (comboLook.menuUsed != 0)
        {
            // The watch and its restart timer are stopped so that restoring does not raise the red
            // dot. presetLoading stops SliderLinker from moving linked knobs while the file sets
            // both of them.
            editorLink.stopRedDotWatch();
            stopTimer (watchStartTimer);
            link.presetLoading = true;
            link.setExtra (0, Globals::pVersion);
            editorLink.restoreState (content);
            for (size_t i = 0; i < viewKeys.size(); ++i)
                link.setExtra ((double) view[i], *viewKeys[i]);
            // The dot is cleared once the state is in, then all parameters are sent again, and the
            // watch restarts one second later.
            clearRedDot();
            presetChanged = 1;
            editorLink.redispatchAllParameters();
            startTimer (watchStartTimer, 1000);
        }

        // The box then shows the name stored in the loaded state rather than the file label. The
        // exception is a state with EXTRA entries but no name; a state with no EXTRA entries shows
        // "Empty".
        const auto name = displayedName (link.valueTreeState().state);
        if (! name.equalsIgnoreCase ("false"))
            presetBox.setText (name, juce::sendNotificationAsync);
    }
    repaint();
}

void PresetBrowser::stepSelection (int delta)
{
    // Setting menuUsed makes an arrow step load the preset. comboBoxChanged is called directly so
    // the load does not wait, and the asynchronous notification still arrives afterwards.
    comboLook.menuUsed = 1;
    presetBox.setSelectedId (presetBox.getSelectedId() + delta, juce::sendNotificationAsync);
    comboBoxChanged (&presetBox);
}

void PresetBrowser::buttonClicked (juce::Button* b)
{
    if (b == &saveButton)
    {
        // The selected item's name is written into the state first, so the file carries its own
        // name. The file at that index is then overwritten; with nothing selected no file is
        // written.
        setPresetNameIntoParameters (presetBox.getItemText (presetBox.getSelectedItemIndex()));
        clearRedDot();
        repaint();
        const auto list = editorLink.presets().listPresets();
        const int index = presetBox.getSelectedItemIndex();
        if (juce::isPositiveAndBelow (index, list.size()))
        {
            juce::MemoryBlock state;
            editorLink.saveState (state);
            editorLink.presets().savePreset (list[index], state);
        }
        presetChanged = 1;
    }
    else if (b == &saveAsButton)
    {
        repaint();
        // An empty suffix makes the dialog filter on the preset extension alone.
        askUserToSavePreset ({});
    }
    else if (b == &previousButton)
    {
        // IDs run from 1 to the item count, so the arrows stop at either end instead of wrapping.
        if (presetBox.getSelectedId() > 1)
            stepSelection (-1);
    }
    else if (b == &nextButton)
    {
        if (presetBox.getSelectedId() < presetBox.getNumItems())
            stepSelection (1);
    }
}

void PresetBrowser::askUserToSavePreset (const juce::String& fileSuffix)
{
    saveChooser = std::make_unique<juce::FileChooser> (juce::translate ("Save Current Preset"), editorLink.presets().presetsFolder,
                                                       "*" + Globals::PresetExtention + fileSuffix);
    // The dialog completes asynchronously. The SafePointer makes a callback that arrives after
    // this component is deleted do nothing.
    juce::Component::SafePointer<PresetBrowser> self (this);
    saveChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [self] (const juce::FileChooser& chooser)
                              {
                                  if (self != nullptr)
                                      self->saveAs (chooser.getResult());
                              });
}

void PresetBrowser::saveAs (const juce::File& file)
{
    // A cancelled dialog yields an empty path, and nothing is saved.
    if (file.getFullPathName().isEmpty())
        return;
    // The stored name is the chosen file name without its last NumOfCharsToDrop characters,
    // matching how scanPresets labels items.
    setPresetNameIntoParameters (file.getFileName().dropLastCharacters (Globals::NumOfCharsToDrop));
    clearRedDot();

    juce::MemoryBlock state;
    editorLink.saveState (state);
    // On failure the error hook runs if one is set, and the list and selection are left unchanged.
    if (! editorLink.presets().savePreset (file, state))
    {
        if (showSaveError)
            showSaveError();
        return;
    }

    const auto fileName = file.getFileName();
    // After rescanning, the new file is found by name, reloaded from disk, stored as the current
    // index and selected. If no listed file matches, nothing is selected.
    scanPresets();
    for (int i = 0; i < presetFiles.size(); ++i)
    {
        if (presetFiles[i].getFileName() != fileName)
            continue;
        juce::MemoryBlock content;
        if (presetFiles[i].loadFileAsData (content))
            editorLink.restoreState (content);
        link.setExtra (i, Globals::pPresetIndex);
        link.guiRefreshPending = true;
        presetBox.setSelectedId (i + 1, juce::sendNotificationAsync);
        clearRedDot();
        break;
    }
}

void PresetBrowser::clearRedDot()
{
    // Clears both the stored flag that paintOverChildren reads and any change the watch still has
    // pending.
    link.setExtra (0, Globals::pRedDotState);
    editorLink.clearPendingRedDot();
}

void PresetBrowser::setPresetNameIntoParameters (const juce::String& name)
{
    // An EXTRA child (type matched case-insensitively) that already holds the name is updated in
    // place, with the change recorded in the undo manager. Only when no such child exists is the
    // name added through setExtra.
    auto& apvts = link.valueTreeState();
    for (auto child : apvts.state)
    {
        if (child.getType().toString().equalsIgnoreCase (Globals::pEXTRATree)
            && child.getProperty ("id").toString() == Globals::pPresetName)
        {
            child.setProperty ("id", Globals::pPresetName, apvts.undoManager);
            child.setProperty ("value", name, apvts.undoManager);
            return;
        }
    }
    link.setExtra (name, Globals::pPresetName);
}
