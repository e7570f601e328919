/*
 * Builds and runs the plug-in window on top of the processor's shared state. The constructor wires
 * the top-bar controls to parameter attachments and to this editor as listener, sizes the window
 * from stored extras through setupWindow and setInitialSize, then starts the About and preset
 * timers. resized scales every design-unit rectangle by width over designWidth and height over
 * guiBaseHeight. The settings button rebuilds a popup menu on each click, and its chosen item
 * comes back asynchronously to menuResult. Expanding a panel runs a fade whose callback recomputes
 * the base height and re-runs setupWindow, while timers poll About visibility, preset changes and
 * the colour-blind switch.
 */
#include "gui/PluginEditor.h"

#include "gui/Artwork.h"
#include "plugin/PluginProcessor.h"

namespace
{
// Design units of the top bar.
constexpr float topY = 4.0f, topH = 19.0f;

// Stored toggles are state + 1: 0 or a missing entry means never stored.
int storedToggle (const juce::var& v) { return (int) (double) v - 1; }
} // namespace

PluginEditor::PluginEditor (PluginProcessor& p)
    : juce::AudioProcessorEditor (p), link (p), editorLink (p), container (link),
      about (version, AboutWindow::compilerBuildDate()), presetBrowser (link, editorLink)
{
    // Text drawn with the default font uses the embedded face.
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypeface (Artwork::typeface());
    // Both the global default look and this editor's own look get the embedded face, so children
    // that fall back to either one draw with it.
    getLookAndFeel().setDefaultSansSerifTypeface (Artwork::typeface());

    // The expand buttons are listened to before setupWindow, but setInitialSize sets their states
    // without notification, so no resize fade starts here.
    container.fxExpand.addListener (this);
    container.barExpand.addListener (this);
    setupWindow();

    settingsButton.setClickingTogglesState (true);
    settingsButton.setLookAndFeel (&settingsLook);
    settingsButton.addListener (this);
    addAndMakeVisible (settingsButton);

    addChildComponent (about);
    // Each tick of any timer also applies a pending About show or hide in timerCallback, so About
    // changes are seen within 50 ms.
    startTimer (aboutTimer, 100);
    startTimer (presetTimer, 50);

    auto& state = link.valueTreeState();
    // The component name is set to the parameter id so getControlParameterIndex can map the
    // control to its host parameter. The attachment is made last, after the listener is added, and
    // its construction sets the toggle from the parameter.
    const auto setUpButton = [&] (juce::ToggleButton& b, looks::ButtonLook& look, const juce::String& id,
                                  std::unique_ptr<ButtonAttachment>* attachment)
    {
        b.setName (id);
        b.setClickingTogglesState (true);
        b.setLookAndFeel (&look);
        b.addListener (this);
        addAndMakeVisible (b);
        if (attachment != nullptr)
            *attachment = std::make_unique<ButtonAttachment> (state, id, b);
    };

    container.transport.bypassButton = &bypassButton;
    setUpButton (bypassButton, bypassLook, pBypassBtn, &bypassAttachment);
    // The bypass attachment has already set the toggle from the parameter, so this direct call
    // copies its inverse onto the deck's power spot before any click happens.
    buttonClicked (&bypassButton);   // the deck's power hot spot starts in step

    setUpButton (phaseButton, phaseLook, pPhaseBtn, &phaseAttachment);
    setUpButton (hissDimButton, hissDimLook, pHissDimBtn, &hissDimAttachment);
    // The slider carries its parameter id as its name for the same reason the buttons do.
    widenerSlider.setName (pWidenerSldr);
    widenerSlider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    widenerSlider.setLookAndFeel (&widenerLook);
    addAndMakeVisible (widenerSlider);
    widenerAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, pWidenerSldr, widenerSlider);
    setUpButton (widenerStageButton, widenerStageLook, pWidenerStageBtn, &stageAttachment);
    addAndMakeVisible (presetBrowser);
    // These three have an empty id and no attachment: getControlParameterIndex returns -1 for
    // them, and they act only through buttonClicked.
    setUpButton (abButton, abLook, {}, nullptr);
    setUpButton (abCopyButton, abCopyLook, {}, nullptr);
    setUpButton (saveSizeButton, saveSizeLook, {}, nullptr);

    // Slot B active shows the A/B toggle on, and the copy look points in direction 1; slot A gives
    // direction 0.
    abButton.setToggleState (editorLink.slotBActive(), juce::dontSendNotification);
    abCopyLook.selectCopyDirection (editorLink.slotBActive() ? 1 : 0);

    // The version stored by the last session is read before the current one overwrites it.
    previousVersion = link.extra (Globals::pVersion).toString();
    link.setExtra (version, Globals::pVersion);

    setVisibilityOfGuiParts (1);
    // Listening with children included lets a click anywhere in the window reach mouseDown and
    // close the About window.
    addMouseListener (this, true);
    resized();
}

PluginEditor::~PluginEditor()
{
    removeMouseListener (this);
    stopTimer (aboutTimer);
    stopTimer (presetTimer);
    stopTimer (repaintTimer);
    container.fxExpand.removeListener (this);
    container.barExpand.removeListener (this);
    phaseAttachment.reset();
    bypassAttachment.reset();
    hissDimAttachment.reset();
    stageAttachment.reset();
    widenerAttachment.reset();
    for (auto* b : { &settingsButton, &bypassButton, &phaseButton, &hissDimButton, &widenerStageButton,
                     &abButton, &abCopyButton, &saveSizeButton })
    {
        b->removeListener (this);
        b->setLookAndFeel (nullptr);
    }
    widenerSlider.setLookAndFeel (nullptr);
}

//==============================================================================
int PluginEditor::baseHeightFor (bool deckShown, bool barShown)
{
    // Worked values: both shown gives 787; deck hidden gives 457; bar hidden gives 787 − 177 + 20
    // = 630; both hidden gives 300.
    return 787 - (deckShown ? 0 : 330) - (barShown ? 0 : 177) + (barShown ? 0 : 20);
}

PluginEditor::Limits PluginEditor::limitsFor (juce::Rectangle<int> area, int baseHeight)
{
    // Example: a 1920 × 1080 area with base 787 gives maxima 1728 × 972. An empty area gives 0 ×
    // 0, which is then raised to the minimum, so minimum equals maximum.
    Limits l { designWidth, baseHeight, (int) (0.9 * area.getWidth()), (int) (0.9 * area.getHeight()) };
    l.maxWidth = juce::jmax (l.maxWidth, l.minWidth);
    l.maxHeight = juce::jmax (l.maxHeight, l.minHeight);
    return l;
}

juce::Rectangle<int> PluginEditor::defaultDisplayArea()
{
    // The union of the displays' total areas; nothing when headless.
    juce::Rectangle<int> area;
    // The first display sets the area, because a union with an empty rectangle is not used; each
    // further display widens it.
    for (const auto& d : juce::Desktop::getInstance().getDisplays().displays)
        area = area.isEmpty() ? d.totalArea : area.getUnion (d.totalArea);
    return area;
}

void PluginEditor::setInitialSize()
{
    const double storedWidth = (double) link.extra (Globals::pWindowWidth);
    // storedToggle turns a missing or zero entry into -1, which selects the container's default.
    int fx = storedToggle (link.extra (Globals::pExpandFXBtn));
    if (fx == -1)
        fx = PanelContainer::fxDefault;
    int low = storedToggle (link.extra (Globals::pExpandLowBarBtn));
    if (low == -1)
        low = PanelContainer::barDefault;
    container.fxExpand.setToggleState (fx != 0, juce::dontSendNotification);
    container.barExpand.setToggleState (low != 0, juce::dontSendNotification);

    const int base = baseHeightFor (fx != 0, low != 0);
    link.guiBaseHeight = (float) base;
    // Example: stored width 1176 with base 787 gives height 1176 / 784 × 787 = 1180.5, truncated
    // to 1180. A width of 0 or less, or none stored, uses 784.
    const int width = storedWidth > 0 ? (int) storedWidth : designWidth;
    setSize (width, (int) ((float) width / (float) designWidth * (float) base));
    // setSize does not lay out again when the pixel size is unchanged, yet the base height used
    // for the vertical scale may have changed.
    container.resized();   // the base height may change while the size stays
    repaint();
}

void PluginEditor::setupWindow()
{
    setInitialSize();
    const int base = (int) link.guiBaseHeight;
    const auto limits = limitsFor (displayArea ? displayArea() : juce::Rectangle<int>(), base);
    // Resizing is turned on first so the limits can be set. It then stays on only when the limits
    // leave room, which an empty display area does not.
    setResizable (true, true);
    setResizeLimits (limits.minWidth, limits.minHeight, limits.maxWidth, limits.maxHeight);
    setResizable (limits.minWidth != limits.maxWidth || limits.minHeight != limits.maxHeight, true);
    // Host resize requests go through the constrainer, which keeps the ratio inside the limits.
    if (auto* c = getConstrainer())
        c->setFixedAspectRatio ((double) designWidth / (double) base);

    // The container is added only once, at index 0, so it stays behind the top-bar controls added
    // by the constructor.
    if (container.getParentComponent() != this)
        addAndMakeVisible (container, 0);
    // Growing by one pixel forces a resized pass even when the size would not change;
    // setInitialSize then restores the stored size.
    setBounds (getX(), getY(), getWidth() + 1, getHeight() + 1);   // forces a layout pass
    setInitialSize();
}

void PluginEditor::saveCurrentPluginWindowSize()
{
    // The live width becomes the stored window width, and the pending flag asks for a refresh
    // elsewhere.
    link.setExtra (getWidth(), Globals::pWindowWidth);
    link.guiRefreshPending = true;
}

void PluginEditor::checkEXTRAs()
{
    // Re-applies stored editor state after a preset load or A/B switch: width, band snapping, the
    // link button (notifying its listeners synchronously) and the meter theme, where a stored 2
    // means classic.
    link.setExtra (getWidth(), Globals::pWindowWidth);
    editorLink.snapBands();
    auto& main = container.mainPanel;
    main.linkButton.setToggleState (storedToggle (link.extra (Globals::pLinkBtn)) != 0, juce::sendNotificationSync);
    main.setMeterTheme (storedToggle (link.extra (Globals::pMeterThemeBtn)) > 0);
}

void PluginEditor::setVisibilityOfGuiParts (int visible)
{
    // hissDimButton and the About window are not in this list; the widener controls are handled
    // below.
    const bool v = visible != 0;
    for (juce::Component* c : std::initializer_list<juce::Component*> { &settingsButton, &container, &bypassButton, &phaseButton,
                                                                        &presetBrowser, &abButton, &abCopyButton, &saveSizeButton })
        c->setVisible (v);
    // Width controls only mean something with two channels.
    const bool stereo = v && link.mainBusChannels() >= 2;
    widenerSlider.setVisible (stereo);
    widenerStageButton.setVisible (stereo);
}

//==============================================================================
void PluginEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    // While About shows, the blurred snapshot is stretched over the window and darkened by a 20 %
    // grey tint.
    if (about.aboutShowing != 0 && aboutSnapshot.isValid())
    {
        g.drawImage (aboutSnapshot, getLocalBounds().toFloat());
        g.setColour (juce::Colour (0xff232323).withAlpha (0.2f));
        g.fillAll();
    }
}

void PluginEditor::placeButton (juce::Button& b, looks::ButtonLook& look, float x, float y, float w, float h)
{
    // Example: a window 1176 wide gives sx = 1.5, so the settings button at x = 752 lands at 1128;
    // y uses the current base height, so it tracks collapsed panels.
    const float sx = (float) getWidth() / (float) designWidth, sy = (float) getHeight() / link.guiBaseHeight;
    b.setBounds ((int) (x * sx), (int) (y * sy), (int) (w * sx), (int) (h * sy));
    // The look gets the button's pixel size and centre, and needsAttach marks it for its next
    // setup.
    look.drawSize = { (float) b.getWidth(), (float) b.getHeight() };
    look.drawCentre = look.drawSize * 0.5f;
    look.needsAttach = true;
}

void PluginEditor::resized()
{
    container.setBounds (getLocalBounds());
    const auto main = container.mainPanel.getBounds();
    const int aboutWidth = (int) ((float) main.getWidth() * 0.5f);
    // About is half the main panel's width, centred horizontally, and has the main panel's height,
    // centred vertically in the window.
    about.setBounds ((int) ((float) (getWidth() - aboutWidth) * 0.5f), (int) ((float) (getHeight() - main.getHeight()) * 0.5f), aboutWidth, main.getHeight());

    placeButton (settingsButton, settingsLook, 752.0f, topY, 31.0f, topH);
    placeButton (bypassButton, bypassLook, 2.5f, topY, 30.0f, topH);
    placeButton (phaseButton, phaseLook, 35.0f, topY, 29.0f, topH);
    {
        // The slider's look keeps a componentSize instead of drawSize and drawCentre, so it is
        // placed here rather than through placeButton.
        const float sx = (float) getWidth() / (float) designWidth, sy = (float) getHeight() / link.guiBaseHeight;
        widenerSlider.setBounds ((int) (66.0f * sx), (int) (topY * sy), (int) (29.0f * sx), (int) (topH * sy));
        widenerLook.componentSize = { (float) widenerSlider.getWidth(), (float) widenerSlider.getHeight() };
        widenerLook.needsAttach = true;
    }
    placeButton (widenerStageButton, widenerStageLook, 97.0f, topY, 29.0f, topH);
    {
        // Half the browser's picture size, in whole design units, centred.
        const float sx = (float) getWidth() / (float) designWidth, sy = (float) getHeight() / link.guiBaseHeight;
        // The browser's picture size is halved and truncated to whole design units before it is
        // centred across designWidth.
        const float w = (float) (int) (PresetBrowser::imageWidth * 0.5f), h = (float) (int) (PresetBrowser::imageHeight * 0.5f);
        const float x = (float) (int) ((float) designWidth - w) / 2.0f;
        presetBrowser.setBounds ((int) (x * sx), (int) (topY * sy), (int) (w * sx), (int) (h * sy));
    }
    placeButton (abButton, abLook, 550.0f, topY, 48.0f, topH);
    placeButton (abCopyButton, abCopyLook, 600.0f, topY, 32.0f, topH);
    // The y of 16 units above the base height keeps this button on the bottom edge of whichever
    // layout is shown.
    placeButton (saveSizeButton, saveSizeLook, 749.0f, link.guiBaseHeight - 16.0f, 32.5f, 16.0f);
}

int PluginEditor::getControlParameterIndex (juce::Component& c)
{
    const auto& params = processor.getParameters();
    // A linear search over the host's parameters; a component without a name never matches, so it
    // gets -1.
    for (int i = 0; i < params.size(); ++i)
        if (auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]))
            if (c.getName().isNotEmpty() && p->paramID == c.getName())
                return i;
    return -1;
}

void PluginEditor::mouseDown (const juce::MouseEvent& e)
{
    // Any click closes the About window, except one on its link.
    if (about.aboutShowing != 0 && e.eventComponent != &about.link)
        about.aboutShowing = 0;
}

//==============================================================================
juce::PopupMenu PluginEditor::buildSettingsMenu()
{
    // Ticks reflect stored state at build time. A never-stored dimming uses the editor default,
    // and an oversampling factor other than 1, 2 or 4 ticks no item.
    juce::PopupMenu menu, guides, print, dark, theme, oversampling;
    print.addItem (guidePrintEN, "English");
    print.addItem (guidePrintDE, "German");
    print.addItem (guidePrintJA, "Japanese");
    dark.addItem (guideDarkEN, "English");
    dark.addItem (guideDarkDE, "German");
    dark.addItem (guideDarkJA, "Japanese");
    guides.addSubMenu ("Print Mode", print);
    guides.addSubMenu ("Dark Mode", dark);

    int dimming = storedToggle (link.option (pDimFXBtn));
    if (dimming == -1)
        dimming = EditorLink::dimmingDefault;
    const bool classic = storedToggle (link.extra (Globals::pMeterThemeBtn)) > 0;
    theme.addItem (modernItem, "Modern", true, ! classic);
    theme.addItem (classicItem, "Classic ", true, classic);

    menu.addItem (aboutItem, "About");
    menu.addSubMenu ("User Guide", guides);
    menu.addItem (setDefaultSizeItem, "Set Default Size");
    menu.addItem (dimmingItem, "Audio Dimming Transition", true, dimming != 0);
    menu.addItem (hissDimItem, "Hiss Dim", true, (int) ProcessWideSwitches::shared().hissDim.load() != 0);
    menu.addItem (colourBlindItem, "Colorblind Mode", true, (int) ProcessWideSwitches::shared().colourBlind.load() != 0);
    menu.addSubMenu ("VU Theme", theme);

    const int factor = editorLink.oversamplingFactor();
    oversampling.addItem (oversamplingOffItem, "Off", true, factor == 1);
    oversampling.addItem (oversampling2xItem, "2x", true, factor == 2);
    oversampling.addItem (oversampling4xItem, "4x", true, factor == 4);
    menu.addSubMenu ("Oversampling", oversampling);
    return menu;
}

juce::File PluginEditor::userGuideFile (int itemId)
{
    const char* suffix = nullptr;
    // Ids outside the six guide items give a default File, which then fails the existence check in
    // menuResult.
    switch (itemId)
    {
        case guidePrintEN: suffix = "EN.pdf"; break;
        case guidePrintDE: suffix = "DE.pdf"; break;
        case guidePrintJA: suffix = "JA.pdf"; break;
        case guideDarkEN:  suffix = "EN_D.pdf"; break;
        case guideDarkDE:  suffix = "DE_D.pdf"; break;
        case guideDarkJA:  suffix = "JA_D.pdf"; break;
        default: return {};
    }
    return Globals::getUserGuidesFolder().getChildFile ("K340 Vela Tape User Guide-" + juce::String (suffix));
}

void PluginEditor::menuResult (int itemId)
{
    // A dismissed menu passes 0, which reaches the default case and does nothing.
    switch (itemId)
    {
        case aboutItem:
        {
            // The snapshot is taken while the controls are still visible; the next timer tick
            // hides them, and paint shows the blurred copy instead.
            auto image = createComponentSnapshot (getLocalBounds(), true, 1.0f);
            about.aboutShowing = 1;
            // A 7 × 7 Gaussian kernel, blurred in place over the whole image.
            juce::ImageConvolutionKernel blur (7);
            blur.createGaussianBlur (3.0f);
            blur.applyToImage (image, image, image.getBounds());
            aboutSnapshot = image;
            break;
        }
        case guidePrintEN: case guidePrintDE: case guidePrintJA:
        case guideDarkEN:  case guideDarkDE:  case guideDarkJA:
        {
            const auto file = userGuideFile (itemId);
            // The guide opens only if it exists and can be read; otherwise the replaceable warning
            // runs if one is set.
            if (file.existsAsFile() && file.hasReadAccess())
                openDocument (file);
            else if (showMissingFileWarning)
                showMissingFileWarning();
            break;
        }
        case setDefaultSizeItem:
            // The current width becomes the preset default as well as the stored window width.
            editorLink.setDefaultPresetParam (getWidth(), Globals::pWindowWidth);
            saveCurrentPluginWindowSize();
            break;
        case dimmingItem:
        {
            // Stored values are state + 1. Example: an old state of 0 stores 2 and notifies 1.0;
            // any other old state stores 1 and notifies 0.0.
            int old = storedToggle (link.option (pDimFXBtn));
            if (old == -1)
                old = EditorLink::dimmingDefault;
            link.setOption (old == 0 ? 2 : 1, pDimFXBtn);
            editorLink.parameterChanged (pDimFXBtn, old == 0 ? 1.0f : 0.0f);
            link.guiRefreshPending = true;
            break;
        }
        case hissDimItem:
            // The hidden button is flipped with a synchronous notification, so its attachment
            // carries the change to the parameter.
            hissDimButton.setToggleState (! hissDimButton.getToggleState(), juce::sendNotificationSync);
            break;
        case colourBlindItem:
        {
            // The process-wide switch flips between 0 and 1 and is stored as 1 or 2; the preset
            // timer's applyColourBlindMode then restyles the looks.
            const float now = ProcessWideSwitches::shared().colourBlind.load() == 0.0f ? 1.0f : 0.0f;
            ProcessWideSwitches::shared().colourBlind.exchange (now);
            link.setOption ((int) now + 1, pColourBlindBtn);
            break;
        }
        case modernItem:
        case classicItem:
        {
            // The theme is written both as an extra and as an option, under the same key.
            const bool classic = itemId == classicItem;
            container.mainPanel.setMeterTheme (classic);
            link.setExtra (classic ? 2 : 1, Globals::pMeterThemeBtn);
            link.setOption (classic ? 2 : 1, Globals::pMeterThemeBtn);
            break;
        }
        // Oversampling items map directly to factors 1, 2 and 4.
        case oversamplingOffItem: editorLink.chooseOversamplingFactor (1); break;
        case oversampling2xItem:  editorLink.chooseOversamplingFactor (2); break;
        case oversampling4xItem:  editorLink.chooseOversamplingFactor (4); break;
        default:
            break;
    }
}

std::unique_ptr<juce::Component> PluginEditor::createMissingFileContent()
{
    // A 300 × 200 centred label in whitesmoke text.
    auto label = std::make_unique<juce::Label> (juce::String(), "File does not exist!");
    label->setSize (300, 200);
    label->setJustificationType (juce::Justification::centred);
    label->setColour (juce::Label::textColourId, juce::Colours::whitesmoke);
    return label;
}

void PluginEditor::displayNoFileFoundMessage()
{
    juce::DialogWindow::LaunchOptions options;
    // The dialog takes ownership of the content, and launchAsync returns without waiting for it to
    // close.
    options.content.setOwned (createMissingFileContent().release());
    options.dialogTitle = "WARNING";
    options.dialogBackgroundColour = juce::Colours::darkgrey;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    options.launchAsync();
}

//==============================================================================
void PluginEditor::startResizeFade()
{
    // Resize while the window is black: the overlay is made tall enough to cover it after growing.
    auto& fade = container.fadeOverlay;
    // The overlay is three times the current height so it still covers the window after the resize
    // grows it.
    addAndMakeVisible (fade);
    fade.setBounds (0, 0, getWidth(), 3 * getHeight());
    fade.start ([this]
    {
        // Inside the fade callback the base height follows the current expand toggles, the width
        // is stored as both extra and preset default, and setupWindow re-sizes the window. The
        // repaint timer then keeps redrawing for about three seconds.
        link.guiBaseHeight = (float) baseHeightFor (container.fxExpand.getToggleState(), container.barExpand.getToggleState());
        link.setExtra (getWidth(), Globals::pWindowWidth);
        editorLink.setDefaultPresetParam (getWidth(), Globals::pWindowWidth);
        setupWindow();
        startTimer (repaintTimer, 100);
        link.guiRefreshPending = true;
    });
}

void PluginEditor::buttonClicked (juce::Button* b)
{
    if (b == &settingsButton)
    {
        // The menu is rebuilt on every click so its ticks show the current state. The SafePointer
        // drops the result if the editor is deleted before the menu closes.
        settingsMenu = buildSettingsMenu();
        juce::Component::SafePointer<PluginEditor> self (this);
        settingsMenu.showMenuAsync (juce::PopupMenu::Options(), [self] (int result)
        {
            if (self != nullptr)
                self->menuResult (result);
        });
    }
    else if (b == &container.fxExpand || b == &container.barExpand)
    {
        // Stored as state + 1: expanded writes 2, collapsed writes 1, under the key of whichever
        // button was clicked.
        const int stored = b->getToggleState() ? 2 : 1;
        const auto& key = b == &container.fxExpand ? Globals::pExpandFXBtn : Globals::pExpandLowBarBtn;
        editorLink.setDefaultPresetParam (stored, key);
        link.setExtra (stored, key);
        startResizeFade();
    }
    else if (b == &abButton)
    {
        const bool on = abButton.getToggleState();
        abCopyLook.selectCopyDirection (on ? 1 : 0);
        // After the slot is switched, checkEXTRAs re-applies the stored extras, which may now
        // belong to the other slot.
        editorLink.activateSlot (on);
        abCopyButton.repaint();
        checkEXTRAs();
    }
    else if (b == &abCopyButton)
    {
        // The inactive slot becomes a copy of the current sound.
        editorLink.saveState (abButton.getToggleState() ? editorLink.slotA() : editorLink.slotB());
    }
    else if (b == &saveSizeButton)
    {
        saveCurrentPluginWindowSize();
        link.guiRefreshPending = true;
        // The size counts as a change of the preset.
        link.setExtra (1, Globals::pRedDotState);
    }
    else if (b == &bypassButton)
    {
        // The power spot is on when the plug-in is not bypassed.
        container.transport.powerSpot.setToggleState (! bypassButton.getToggleState(), juce::sendNotificationSync);
        repaint();
    }
}

void PluginEditor::applyColourBlindMode()
{
    const int cb = (int) ProcessWideSwitches::shared().colourBlind.load();
    auto& main = container.mainPanel;
    // The low-shelf look stands for all the looks below: if it already has the current mode,
    // nothing is restyled.
    if (main.lowShelfLook.colourBlind == cb)
        return;
    for (auto* look : { &main.lowShelfLook, &main.highShelfLook, &main.lowBiasLook, &main.highBiasLook,
                        &container.bottomBar.lofiLook, &container.bottomBar.modulationLook, &container.bottomBar.delayLook })
    {
        look->colourBlind = cb;
        // Each look is rebuilt with its stored type so the colour change takes effect.
        look->setupLook ((looks::ButtonLook::Type) look->type);
    }
    auto& lamps = container.bottomBar.delaySpeedLook;
    lamps.colourBlind = cb;
    lamps.setupLook ((looks::SliderLook::Type) lamps.type);
    repaint();
}

void PluginEditor::timerCallback (int timerID)
{
    // This check runs on every timer id, so the first tick after mouseDown or the menu changes
    // aboutShowing applies it.
    if (about.aboutShowing != about.lastAppliedShowing)
    {
        about.setVisible (about.aboutShowing != 0);
        setVisibilityOfGuiParts (about.aboutShowing == 0 ? 1 : 0);
        about.lastAppliedShowing = about.aboutShowing;
        repaint();
    }

    if (timerID == repaintTimer)
    {
        repaint();
        const int interval = getTimerInterval (repaintTimer);
        // The interval grows by 1 ms per tick from 100 up to 126, then the timer stops: 27
        // repaints over about 3 seconds.
        if (interval <= 125)
            startTimer (repaintTimer, interval + 1);
        else
            stopTimer (repaintTimer);
    }
    else if (timerID == presetTimer)
    {
        // The flag is cleared first, so one preset change is handled once. The red dot is cleared,
        // and stored extras are re-applied.
        if (presetBrowser.presetChanged != 0)
        {
            presetBrowser.presetChanged = 0;
            link.presetLoading = false;
            presetBrowser.clearRedDot();
            checkEXTRAs();
            repaint();
        }
        applyColourBlindMode();
    }
}

// Defined with the editor so the processor's files need nothing from the interface.
juce::AudioProcessorEditor* PluginProcessor::createEditor()
{
    // The host owns the returned editor and deletes it when the window closes.
    return new PluginEditor (*this);
}
