#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "gui/AboutWindow.h"
#include "gui/EditorLink.h"
#include "gui/PanelContainer.h"
#include "gui/PresetBrowser.h"
#include "gui/ProcessorLink.h"
#include "gui/laf/ButtonLook.h"
#include "gui/laf/SliderLook.h"

#include <functional>

class PluginProcessor;

// The plug-in window: the panel container under a thin top bar (bypass, polarity, stereo
// width, A/B and the settings menu), the size model with its limits and fixed aspect ratio,
// the About window over a blurred copy of the interface and the user-guide menu.
class PluginEditor : public juce::AudioProcessorEditor,
                     private juce::Button::Listener,
                     private juce::MultiTimer
{
public:
    explicit PluginEditor (PluginProcessor&);
    ~PluginEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    int getControlParameterIndex (juce::Component&) override;

    static constexpr int designWidth = 784;
    static int baseHeightFor (bool deckShown, bool barShown);

    // Limits for a window whose displays together cover displayArea (empty when there is
    // no display): at least the design size, at most 90 % of the displays.
    struct Limits { int minWidth, minHeight, maxWidth, maxHeight; };
    static Limits limitsFor (juce::Rectangle<int> displayArea, int baseHeight);

    void setupWindow();
    void setInitialSize();
    void saveCurrentPluginWindowSize();
    void checkEXTRAs();
    void setVisibilityOfGuiParts (int visible);

    // Settings menu: built on every click, its result handled by menuResult.
    enum MenuItem
    {
        aboutItem = 1, guidePrintEN = 4, guidePrintDE = 6, guidePrintJA = 8,
        guideDarkEN = 11, guideDarkDE = 13, guideDarkJA = 15, setDefaultSizeItem = 17,
        dimmingItem = 18, hissDimItem = 19, colourBlindItem = 20, modernItem = 21, classicItem = 22,
        oversamplingOffItem = 23, oversampling2xItem = 24, oversampling4xItem = 25
    };
    juce::PopupMenu buildSettingsMenu();
    void menuResult (int itemId);
    static juce::File userGuideFile (int itemId);   // none for other ids

    // The "WARNING" dialog's content for a missing user guide.
    static std::unique_ptr<juce::Component> createMissingFileContent();
    void displayNoFileFoundMessage();

    enum Timers { aboutTimer = 0, presetTimer = 8, repaintTimer = 18 };
    void timerCallback (int timerID) override;
    using juce::MultiTimer::isTimerRunning;
    using juce::MultiTimer::getTimerInterval;

    // Where the displays, the document opener and the warning come from; tests replace them.
    std::function<juce::Rectangle<int>()> displayArea = defaultDisplayArea;
    std::function<bool (const juce::File&)> openDocument = [] (const juce::File& f)
    { return juce::Process::openDocument (f.getFullPathName(), {}); };
    std::function<void()> showMissingFileWarning = [this] { displayNoFileFoundMessage(); };

    ProcessorLink link;
    EditorLink editorLink;

    looks::ButtonLook settingsLook { looks::ButtonLook::settings, false, true };
    juce::ToggleButton settingsButton;
    PanelContainer container;
    juce::PopupMenu settingsMenu;
    juce::Image aboutSnapshot;
    AboutWindow about;

    looks::ButtonLook bypassLook { looks::ButtonLook::bypass, false, false };
    juce::ToggleButton bypassButton;
    looks::ButtonLook phaseLook { looks::ButtonLook::polarity, false, false };
    juce::ToggleButton phaseButton;
    looks::ButtonLook hissDimLook { looks::ButtonLook::hotSpot, false, false };
    juce::ToggleButton hissDimButton;   // never placed: the menu drives it
    looks::SliderLook widenerLook { looks::SliderLook::widthSelector, looks::SliderLook::stepped };
    juce::Slider widenerSlider;
    looks::ButtonLook widenerStageLook { looks::ButtonLook::widenerStage, false, false };
    juce::ToggleButton widenerStageButton;
    PresetBrowser presetBrowser;
    looks::ButtonLook abLook { looks::ButtonLook::abSelect, false, false };
    juce::ToggleButton abButton;
    looks::ButtonLook abCopyLook { looks::ButtonLook::abCopy, false, true };
    juce::ToggleButton abCopyButton;
    looks::ButtonLook saveSizeLook { looks::ButtonLook::saveSize, false, true };
    juce::ToggleButton saveSizeButton;

    juce::String previousVersion;
    static inline const juce::String version { K340_VERSION_STRING };   // the project version

private:
    void buttonClicked (juce::Button*) override;
    void placeButton (juce::Button&, looks::ButtonLook&, float x, float y, float w, float h);
    void startResizeFade();
    void applyColourBlindMode();
    static juce::Rectangle<int> defaultDisplayArea();

    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    std::unique_ptr<ButtonAttachment> phaseAttachment, bypassAttachment, hissDimAttachment, stageAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> widenerAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};
