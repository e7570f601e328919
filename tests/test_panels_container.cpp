/*
 * Checks the container that stacks the transport deck, main panel, bottom bar and hiss knob,
 * together with its bypass gesture and fade overlay. The fixture swaps the container's
 * modifier-key and pointer-over hooks for lambdas that read the test's keys and pointer fields. A
 * test therefore drives the Ctrl+Alt bypass by setting those two fields and firing the gesture
 * timer once. layOut mirrors an editor resize: it sets both expand toggles without notification,
 * works out the base height, and sizes the container in proportion to its width.
 */
#include "PanelTestHelpers.h"

#include "gui/PanelContainer.h"

using namespace panels_test;

class PanelContainerTest : public PanelTest
{
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        container = std::make_unique<PanelContainer> (*link);
        // Returning the test's keys lets each case choose exactly which modifiers appear held.
        container->modifiers = [this] { return keys; };
        // Exactly one component, the one in pointer, counts as under the mouse; a null pointer
        // matches nothing.
        container->pointerOver = [this] (juce::Component& c) { return &c == pointer; };
    }
    void TearDown() override { container.reset(); PanelTest::TearDown(); }

    void layOut (bool fx, bool low, int width = 784)
    {
        // dontSendNotification sets the panel state without running the toggles' own resize
        // handlers, so layOut alone decides the size.
        container->fxExpand.setToggleState (fx, juce::dontSendNotification);
        container->barExpand.setToggleState (low, juce::dontSendNotification);
        // The base height is 787 with the transport and 457 without, less 157 when the bar is
        // collapsed; for example transport shown and bar collapsed gives 630.
        link->guiBaseHeight = (fx ? 787.0f : 457.0f) - (low ? 0.0f : 157.0f);
        // The height scales with width / 784, so at 1568 wide with both panels collapsed the
        // container is 600 tall.
        container->setSize (width, (int) ((float) width / 784.0f * link->guiBaseHeight));
        // A JUCE component gets resized only when its bounds change, so a call with an unchanged
        // size still needs an explicit layout.
        container->resized();
    }
    void tick() { container->timerCallback (PanelContainer::bypassGestureTimer); }

    std::unique_ptr<PanelContainer> container;
    juce::ModifierKeys keys;
    juce::Component* pointer = nullptr;
};

TEST_F (PanelContainerTest, LayoutForTheFourPanelCombinations)
{
    // Each row gives the base height, main panel top, bar top and hiss top; with the transport
    // shown (25 to 355) the main panel starts at 356, otherwise at 26.
    const struct { bool fx, low; int base, mainY, barY, hissY; } cases[] = {
        { true, true, 787, 356, 610, 588 }, { false, true, 457, 26, 280, 258 },
        { true, false, 630, 356, 610, 588 }, { false, false, 300, 26, 280, 258 } };
    for (auto c : cases)
    {
        layOut (c.fx, c.low);
        EXPECT_EQ (container->getHeight(), c.base);
        EXPECT_EQ (container->transport.isVisible(), c.fx);
        EXPECT_EQ (container->bottomBar.isVisible(), c.low);
        EXPECT_EQ (container->mainPanel.getBounds(), juce::Rectangle<int> (0, c.mainY, 784, 255)) << c.base;
        EXPECT_EQ (container->hiss.getY(), c.hissY) << c.base;
        EXPECT_EQ (container->hiss.getX(), 606);
        if (c.fx)
        {
            EXPECT_EQ (container->transport.getBounds(), juce::Rectangle<int> (0, 25, 784, 330));
        }
        if (c.low)
        {
            EXPECT_EQ (container->bottomBar.getBounds(), juce::Rectangle<int> (0, c.barY, 784, 177));
        }
        // The expand button sits 0.004 × 784 = 3.136 px below the main panel's top, which
        // truncates to mainY + 3.
        EXPECT_EQ (container->fxExpand.getBounds(), juce::Rectangle<int> (388, (int) (0.004f * 784 + (float) c.mainY), 19, 15));
        // The offset is 1.1 × 0.79 × 0.025 × 784 ≈ 17.03, so a base of 787 puts the button at 769.
        EXPECT_EQ (container->barExpand.getY(), (int) ((float) c.base - 1.1f * 0.79f * 0.025f * 784.0f));
    }
    // Scaled up, the design units follow the width and height.
    layOut (false, false, 1568);
    // At double width with both panels collapsed the main panel doubles too: top 52, height 510.
    EXPECT_EQ (container->mainPanel.getBounds(), juce::Rectangle<int> (0, 52, 1568, 510));
    EXPECT_EQ (container->hiss.getBounds(), juce::Rectangle<int> (1212, 516, 93, 70));
}

TEST_F (PanelContainerTest, HissIndicatorShowsWhileTheHissKnobIsAboveZero)
{
    layOut (false, false);
    // The indicator area is a float rectangle in pixels at the design width.
    const auto area = container->hissIndicatorArea();
    EXPECT_EQ (area, juce::Rectangle<float> (622.0f, 251.0f, 15.0f, 6.5f));
    // Rounding outwards makes the measured box hold the whole indicator, including its half-pixel
    // height.
    const auto box = area.getSmallestIntegerContainer();
    const auto off = snapshot (*container, "container_collapsed");
    setParameter (pHissSldr, 1.0f);
    EXPECT_EQ (container->hiss.getValue(), 1.0);
    const auto on = snapshot (*container, "container_collapsed_hiss");
    // The lit indicator must raise the box's average brightness by more than 0.05.
    EXPECT_GT (brightness (on, box), brightness (off, box) + 0.05f);
    setParameter (pHissSldr, 0.0f);
    const auto offAgain = snapshot (*container, "container_collapsed_hiss_off");
    // Turning the knob back to zero must restore the original pixels almost exactly.
    EXPECT_NEAR (brightness (offAgain, box), brightness (off, box), 1e-4f);
}

TEST_F (PanelContainerTest, TemporaryBypassWithCtrlAltOverAKnobUntilBothKeysAreReleased)
{
    layOut (true, true);
    auto& wow = container->bottomBar.wow;
    auto& hiss = container->hiss;
    // Ctrl+Alt is the gesture; the cases below check partial, extra and released keys.
    const auto ctrlAlt = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier);

    keys = juce::ModifierKeys (juce::ModifierKeys::altModifier);   // one key alone does nothing
    pointer = &wow;
    tick();
    // The processor tracks each knob's bypass, so the checks read it there as well as on the
    // component.
    EXPECT_TRUE (processor->isControlEnabled (pWPercSldr));

    keys = ctrlAlt.withFlags (juce::ModifierKeys::shiftModifier);   // Shift does not matter
    tick();
    EXPECT_FALSE (processor->isControlEnabled (pWPercSldr));
    EXPECT_FALSE (wow.isEnabled());
    // A bypassed knob is disabled and drawn at half alpha.
    EXPECT_NEAR (wow.getAlpha(), 0.5f, 0.01f);
    EXPECT_TRUE (processor->isControlEnabled (pHissSldr)) << "only the knob under the pointer";

    pointer = &hiss;   // moving on to another knob bypasses it too
    tick();
    EXPECT_FALSE (processor->isControlEnabled (pHissSldr));
    EXPECT_FALSE (processor->isControlEnabled (pWPercSldr));

    keys = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);   // Alt released, Ctrl still held
    pointer = nullptr;
    // With Ctrl still held the gesture stays active, so both knobs stay bypassed even with no knob
    // under the pointer.
    tick();
    EXPECT_FALSE (processor->isControlEnabled (pWPercSldr));
    EXPECT_FALSE (processor->isControlEnabled (pHissSldr));

    keys = {};
    // Only once both keys are up does every knob that was bypassed come back, with full alpha.
    tick();
    EXPECT_TRUE (processor->isControlEnabled (pWPercSldr));
    EXPECT_TRUE (processor->isControlEnabled (pHissSldr));
    EXPECT_TRUE (wow.isEnabled());
    EXPECT_FLOAT_EQ (hiss.getAlpha(), 1.0f);
}

TEST_F (PanelContainerTest, EveryBypassableKnobIsNamedByItsParameter)
{
    const juce::String ids[] = { pWPercSldr, pFPercSldr, pLofiRangeSldr, pDeCiHPSldr, pDeCiLPSldr, pDeCiFeedbackSldr,
                                 pDeCiOffsetSldr, pDeCiBlendSldr, pLSGainSldr, pHSGainSldr, pLowBiasSldr, pHighBiasSldr, pHissSldr };
    const auto knobs = container->bypassableKnobs();
    // ASSERT stops the test on a wrong count, so the loop below never reads past the end of either
    // list.
    ASSERT_EQ (knobs.size(), 13);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ (knobs[i]->getName(), ids[i]);
}

TEST_F (PanelContainerTest, SpeedHotSpotStillTogglesAfterAutomation)
{
    auto& spot = container->transport.speedSpot;
    // Flipping the toggle makes every call a real state change that notifies its handler
    // synchronously.
    const auto click = [&] { spot.setToggleState (! spot.getToggleState(), juce::sendNotificationSync); };
    EXPECT_TRUE (spot.getToggleState()) << "in step with 15 ips at construction";
    click();
    EXPECT_EQ (parameter (pTapeIpsSldr), 1.0f);
    click();
    EXPECT_EQ (parameter (pTapeIpsSldr), 0.0f);
    setParameter (pTapeIpsSldr, 1.0f);   // automation
    // Automation must move the spot too, or the next click would write the value that is already
    // set.
    EXPECT_FALSE (spot.getToggleState());
    click();
    EXPECT_EQ (parameter (pTapeIpsSldr), 0.0f);

    // The deck's PRE and SYNC spots reach the main panel's tape switch.
    container->transport.preSpot.setToggleState (! container->transport.preSpot.getToggleState(), juce::sendNotificationSync);
    EXPECT_EQ (parameter (pTapeModeSldr), 1.0f);
}

TEST_F (PanelContainerTest, FadeOverlayDarkensRunsTheWorkOnceAndClears)
{
    auto& fade = container->fadeOverlay;
    bool self = true, children = true;
    fade.getInterceptsMouseClicks (self, children);
    // The overlay lets every click through to the components under it.
    EXPECT_FALSE (self || children);
    int calls = 0;
    // The lambda counts calls, so the test can check that the work runs exactly once.
    fade.start ([&] { ++calls; });
    for (int i = 0; i < 9; ++i)
        fade.timerCallback (FadeOverlay::fadeInTimer);
    EXPECT_LT (fade.opacity, 1.0f);
    fade.timerCallback (FadeOverlay::fadeInTimer);   // 10 ticks of 5 ms
    EXPECT_EQ (fade.opacity, 1.0f);
    EXPECT_TRUE (fade.isTimerRunning (FadeOverlay::blackTimer));
    EXPECT_EQ (calls, 0);
    // The work runs on the black timer's tick, and that timer then stops.
    fade.timerCallback (FadeOverlay::blackTimer);
    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (fade.isTimerRunning (FadeOverlay::blackTimer));
    for (int i = 0; i < 10; ++i)
        fade.timerCallback (FadeOverlay::fadeOutTimer);
    EXPECT_EQ (fade.opacity, 0.0f);
    EXPECT_FALSE (fade.isTimerRunning (FadeOverlay::fadeOutTimer));
    EXPECT_EQ (calls, 1);

    fade.setSize (20, 20);
    fade.opacity = 0.5f;
    const auto half = fade.createComponentSnapshot (fade.getLocalBounds());
    // Half opacity over a 20 x 20 overlay gives pixel alpha 128, half of 255 rounded.
    EXPECT_EQ (half.getPixelAt (5, 5).getAlpha(), 128);
}

TEST_F (PanelContainerTest, SnapshotsOfTheWholeInterface)
{
    layOut (true, true);
    const auto full = snapshot (*container, "container_full");
    layOut (true, false);
    snapshot (*container, "container_default");
    // The collapsed-bar strip sits at the foot of the window.
    EXPECT_GT (std::abs (brightness (full, { 0, 612, 784, 15 }) - brightness (snapshot (*container, "container_default"), { 0, 612, 784, 15 })), 0.01f);
}
