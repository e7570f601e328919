#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "gui/laf/ButtonLook.h"

#include <functional>

class ProcessorLink;
class EditorLink;

// The preset box's look and its drop-down menu: light grey with black text. Drawing any
// menu item marks the menu as used, which is what lets a choice load a preset.
class ComboBoxLook : public juce::LookAndFeel_V4
{
public:
    int menuUsed = 0;
    juce::Colour menuBackground { 0xffc9c9c9 };
    juce::Colour highlightedText { 0xffffffff };

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon, const juce::Colour* textColour) override;
};

// The top bar's preset selector: a box listing the library's presets, previous and next
// arrows, save (overwrite the selected preset) and save-as, and a red dot while the current
// preset has changed since it was loaded or saved. Loading keeps the user's view settings.
class PresetBrowser : public juce::Component,
                      private juce::Button::Listener,
                      private juce::ComboBox::Listener,
                      private juce::MultiTimer
{
public:
    PresetBrowser (ProcessorLink&, EditorLink&);
    ~PresetBrowser() override;

    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    void scanPresets();
    void clearRedDot();
    void setPresetNameIntoParameters (const juce::String& name);
    void askUserToSavePreset (const juce::String& fileSuffix);
    // Completion of the save dialog: writes the state into file and selects it.
    void saveAs (const juce::File& file);
    void presetMenuChanged();
    void comboBoxChanged (juce::ComboBox*) override;
    // Name a loaded state shows: its name entry, "Empty" without EXTRA entries, otherwise "false".
    static juce::String displayedName (const juce::ValueTree& state);

    enum Timers { redDotRepaintTimer = 0, watchStartTimer = 1 };
    void timerCallback (int timerID) override;
    using juce::MultiTimer::isTimerRunning;

    // Where a failed save-as is reported; tests replace it.
    std::function<void()> showSaveError = []
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, juce::translate ("Error whilst saving"),
                                                juce::translate ("Couldn't write to the specified file!"));
    };

    juce::ComboBox presetBox;
    int presetChanged = 0;
    looks::ButtonLook saveLook { looks::ButtonLook::presetSave, false, true };
    looks::ButtonLook saveAsLook { looks::ButtonLook::presetSaveAs, true, true };
    looks::ButtonLook previousLook { looks::ButtonLook::presetPrevious, true, true };
    looks::ButtonLook nextLook { looks::ButtonLook::presetNext, true, true };
    juce::ToggleButton saveButton, saveAsButton, previousButton, nextButton;
    ComboBoxLook comboLook;
    juce::Array<juce::File> presetFiles;

    static constexpr float designWidth = 225.0f, designHeight = 19.0f, imageWidth = 450.0f, imageHeight = 38.0f;

private:
    void buttonClicked (juce::Button*) override;
    void stepSelection (int delta);

    ProcessorLink& link;
    EditorLink& editorLink;
    std::unique_ptr<juce::FileChooser> saveChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowser)
};
