/*
 * Checks the bottom bar panel through the shared PanelTest fixture: a test sets parameters on the
 * processor and then fires the bar's two timers by hand, so each check sees an exact number of
 * ticks. The lamp timer applies the periodic lights-off rule to the section looks, and the veil
 * timer steps the veil opacity towards its target. The assertions read the look objects, the
 * opacity and the child components directly. Snapshots of the veiled and clear bar are compared
 * region by region.
 */
#include "PanelTestHelpers.h"

#include "gui/BottomBar.h"

using namespace panels_test;

class BottomBarTest : public PanelTest
{
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        // The bar keeps a reference to the link that the base SetUp creates, so it is built after
        // that call and destroyed in TearDown before the base teardown runs.
        bar = std::make_unique<BottomBar> (*link);
        // 784 x 177 is the design size; the layout test later doubles it to check that positions
        // scale with it.
        bar->setSize (784, 177);
    }
    void TearDown() override { bar.reset(); PanelTest::TearDown(); }

    // Calling timerCallback with the timer id runs one tick at once, with no message loop and no
    // real delay.
    void lampTick() { bar->timerCallback (BottomBar::lampTimer); }
    void veilTicks (int n) { for (int i = 0; i < n; ++i) bar->timerCallback (BottomBar::veilTimer); }
    // A look counts as dark when its on-image is its first frame.
    static bool looksOff (looks::ButtonLook& l) { return l.onImage == l.frames[0]; }

    std::unique_ptr<BottomBar> bar;
};

TEST_F (BottomBarTest, TapeOutDarkensLampsAndFadesTheVeilInWithin200ms)
{
    // Both sections are switched on first, so the later dark lamps can only come from the tape
    // switch.
    setParameter (pDeCiActvBtn, 1);
    setParameter (pWFActvBtn, 1);
    lampTick();
    EXPECT_FALSE (looksOff (bar->lofiLook));
    EXPECT_EQ (bar->delaySpeedLook.lampsOff, 0);

    // Tape mode on starts the veil fading towards 0.4 and marks the lamps for darkening on the
    // next lamp tick.
    setParameter (pTapeModeSldr, 1);
    // Seven ticks of 25 ms must still fall short of 0.4, so the fade takes exactly eight ticks,
    // 200 ms.
    veilTicks (7);
    EXPECT_LT (bar->veilOpacity, 0.4f);
    veilTicks (1);   // 8 ticks of 25 ms
    EXPECT_FLOAT_EQ (bar->veilOpacity, 0.4f);
    // Extra ticks after the target show that the opacity is clamped and does not overshoot.
    veilTicks (3);
    EXPECT_FLOAT_EQ (bar->veilOpacity, 0.4f);
    lampTick();
    for (auto* look : { &bar->lofiLook, &bar->modulationLook, &bar->delayLook, &bar->flangeLook })
        EXPECT_TRUE (looksOff (*look));
    // The delay-speed look uses a lamps-off count instead of a swapped image.
    EXPECT_EQ (bar->delaySpeedLook.lampsOff, 1);

    const auto veiled = snapshot (*bar, "bottom_bar_veiled");

    setParameter (pTapeModeSldr, 0);
    lampTick();
    for (auto* look : { &bar->lofiLook, &bar->modulationLook, &bar->delayLook, &bar->flangeLook })
        EXPECT_FALSE (looksOff (*look));
    EXPECT_EQ (bar->delaySpeedLook.lampsOff, 0);
    // The fade out also needs eight ticks to get back to zero.
    veilTicks (8);
    EXPECT_FLOAT_EQ (bar->veilOpacity, 0.0f);
    const auto clear = snapshot (*bar, "bottom_bar");

    // The veil covers the panel but not its outer 5 % nor its lowest 12 %.
    EXPECT_LT (brightness (veiled, { 300, 60, 100, 40 }), brightness (clear, { 300, 60, 100, 40 }) - 0.02f);
    // A 35 px strip at the left edge lies inside the outer 5 % of 784 (39.2 px), so the veil must
    // leave its brightness unchanged.
    EXPECT_NEAR (brightness (veiled, { 0, 60, 35, 40 }), brightness (clear, { 0, 60, 35, 40 }), 0.005f);
    // Rows 158 to 176 lie in the lowest 12 % of 177 (about 21 rows), which the veil must not
    // cover.
    EXPECT_NEAR (brightness (veiled, { 300, 158, 100, 19 }), brightness (clear, { 300, 158, 100, 19 }), 0.005f);
}

TEST_F (BottomBarTest, BypassDarkensLampsWithoutAVeil)
{
    // With lo-fi switched on, the darkness checked below must come from the bypass and not from
    // the section being off.
    setParameter (pLofiBtn, 1);
    setParameter (pBypassBtn, 1);
    lampTick();
    // Ten veil ticks would be more than enough for a full fade, so an opacity still at zero shows
    // that bypass starts no veil.
    veilTicks (10);
    EXPECT_TRUE (looksOff (bar->lofiLook));
    EXPECT_TRUE (looksOff (bar->delayLook));
    EXPECT_EQ (bar->veilOpacity, 0.0f);
}

TEST_F (BottomBarTest, SwitchingTheDelayOffAndOnDarkensAndRelightsItsSpeedLamps)
{
    // The synchronous notification runs the button's handler before the check, so the lamp count
    // and parameter are already updated.
    bar->delayOn.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (bar->delaySpeedLook.lampsOff, 0);
    bar->delayOn.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (bar->delaySpeedLook.lampsOff, 1);
    EXPECT_EQ (parameter (pDeCiActvBtn), 0.0f);
    lampTick();   // the periodic rule leaves a switched-off section alone
    EXPECT_EQ (bar->delaySpeedLook.lampsOff, 1);
    bar->delayOn.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (bar->delaySpeedLook.lampsOff, 0);
    EXPECT_EQ (parameter (pDeCiActvBtn), 1.0f);
}

TEST_F (BottomBarTest, HitAreasAndDragDistances)
{
    // The lo-fi switch reacts only on its left 60 %, the speed selector on its left 35 %.
    const int w = bar->lofiOn.getWidth();
    // At 0.55 of the width the point is inside the left 60 %; at 0.65 of the width and at the
    // right edge it is outside.
    EXPECT_TRUE (bar->lofiOn.hitTest ((int) (0.55f * (float) w), 5));
    EXPECT_FALSE (bar->lofiOn.hitTest ((int) (0.65f * (float) w), 5));
    EXPECT_FALSE (bar->lofiOn.hitTest (w - 1, 5));
    const int sw = bar->delaySpeed.getWidth();
    EXPECT_TRUE (bar->delaySpeed.hitTest ((int) (0.3f * (float) sw), 10));
    EXPECT_FALSE (bar->delaySpeed.hitTest ((int) (0.4f * (float) sw), 10));

    // The mode lever needs a drag of 80 % of its height for its full range, while each knob needs
    // twice its height.
    EXPECT_EQ (bar->modeLever.getMouseDragSensitivity(), (int) (0.8f * (float) bar->modeLever.getHeight()));
    for (auto* knob : { &bar->wow, &bar->flutter, &bar->lofiRange, &bar->feedback, &bar->lowPass, &bar->delaySpeed })
        EXPECT_EQ (knob->getMouseDragSensitivity(), 2 * knob->getHeight()) << knob->getName();

    // Layout at twice the size keeps the design proportions.
    bar->setSize (1568, 354);
    // At 1568 x 354 every design coordinate is doubled, so these bounds are twice the design
    // position and size.
    EXPECT_EQ (bar->delaySpeed.getBounds(), juce::Rectangle<int> (1345, 148, 228, 120));
    EXPECT_EQ (bar->lowPassLook.targetSize.x, 34.0f);
}

TEST_F (BottomBarTest, LeverHotSpotsSetSlowAndFast)
{
    // The toggle is flipped rather than set, so it changes state, and thus notifies, whatever its
    // start state; pumpMessages then delivers any asynchronous parameter update.
    bar->fastSpot.setToggleState (! bar->fastSpot.getToggleState(), juce::sendNotificationSync);
    pumpMessages();
    EXPECT_EQ (parameter (pModModeSWSldr), 0.0f);
    bar->slowSpot.setToggleState (! bar->slowSpot.getToggleState(), juce::sendNotificationSync);
    pumpMessages();
    EXPECT_EQ (parameter (pModModeSWSldr), 1.0f);
    // The slow spot lies over the upper half of the lever, the fast spot over the lower.
    EXPECT_LT (bar->slowSpot.getBounds().getCentreY(), bar->modeLever.getBounds().getCentreY());
    EXPECT_GT (bar->fastSpot.getBounds().getCentreY(), bar->modeLever.getBounds().getCentreY());
}

TEST_F (BottomBarTest, EveryControlCarriesItsParameterId)
{
    // Each id must appear as the component name of some direct child of the bar.
    const juce::String ids[] = { pLofiBtn, pLofiRangeSldr, pWFActvBtn, pModModeSWSldr, pFlangeBtn, pFPercSldr, pWPercSldr,
                                 pDeCiActvBtn, pDeCiRateSldr, pDeCiFeedbackSldr, pDeCiOffsetSldr, pDeCiBlendSldr, pDeCiLPSldr, pDeCiHPSldr };
    for (auto& id : ids)
    {
        bool found = false;
        for (auto* child : bar->getChildren())
            found = found || child->getName() == id;
        EXPECT_TRUE (found) << id;
    }
    // The knob takes the parameter in its own units, so setting 55 reads back as 55.
    setParameter (pWPercSldr, 55.0f);
    EXPECT_NEAR (bar->wow.getValue(), 55.0, 1e-4);
}
