#include "PanelTestHelpers.h"

#include "gui/TransportPanel.h"

using namespace panels_test;

class TransportPanelTest : public PanelTest
{
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        panel = std::make_unique<TransportPanel> (*link);
        panel->setSize (784, 330);
    }
    void TearDown() override
    {
        panel.reset();
        processor->setPlayHead (nullptr);
        PanelTest::TearDown();
    }
    ReelAnimation& anim() { return panel->animation; }
    void transportTicks (int n) { for (int i = 0; i < n; ++i) anim().timerCallback (ReelAnimation::transportTimer); }
    void fadeTicks (int n) { for (int i = 0; i < n; ++i) anim().timerCallback (ReelAnimation::fadeTimer); }

    std::unique_ptr<TransportPanel> panel;
};

TEST_F (TransportPanelTest, LampsFollowTheLampTable)
{
    using P = TransportPanel;
    const struct { float bypass, tape, ips; bool playing; std::vector<int> lit; } cases[] = {
        { 0, 0, 0, false, { P::power, P::stop, P::sync } },
        { 0, 0, 1, true,  { P::power, P::ips30, P::play, P::record, P::sync } },
        { 0, 1, 1, false, { P::power, P::load, P::pre, P::stop } },   // 30 IPS dark with the tape out
        { 1, 0, 1, true,  {} },                                       // bypassed: nothing lit
        { 1, 1, 0, false, {} },
    };
    for (auto& c : cases)
    {
        setParameter (pBypassBtn, c.bypass);
        setParameter (pTapeModeSldr, c.tape);
        setParameter (pTapeIpsSldr, c.ips);
        setPlaying (c.playing);
        for (int lamp = 0; lamp < P::numLamps; ++lamp)
            EXPECT_EQ (panel->isLampLit (lamp), std::find (c.lit.begin(), c.lit.end(), lamp) != c.lit.end())
                << "lamp " << lamp << " bypass " << c.bypass << " tape " << c.tape << " ips " << c.ips << " playing " << c.playing;
    }
    // At the default size the deck picture is shown at half its pixel size.
    EXPECT_EQ (panel->lampArea (TransportPanel::power), juce::Rectangle<float> (105.5f, 260.5f, 68.0f, 37.5f));
}

TEST_F (TransportPanelTest, FramePositionsWrapToExactlyZero)
{
    anim().reelSpeed = 0.6f;
    anim().leftFrame = 88.0f;
    anim().timerCallback (ReelAnimation::leftReelTimer);
    EXPECT_FLOAT_EQ (anim().leftFrame, 89.1f);
    anim().timerCallback (ReelAnimation::leftReelTimer);
    EXPECT_EQ (anim().leftFrame, 0.0f);
    anim().rightFrame = 59.5f;
    anim().timerCallback (ReelAnimation::rightReelTimer);
    EXPECT_EQ (anim().rightFrame, 0.0f);
}

TEST_F (TransportPanelTest, ReelsRampUpWhenPlayingAndDownWhenStopped)
{
    const struct { float ips; int ticksToTarget; float target; float step; } cases[] = {
        { 0, 10, 1.0f, 0.084f },   // 15 ips: 0.6 -> 1 in 10 ticks of 10 ms
        { 1, 34, 2.0f, 0.056f },   // 30 ips: 0.6 -> 2 in 34 ticks
    };
    for (auto c : cases)
    {
        setParameter (pTapeIpsSldr, c.ips);
        anim().reelSpeed = 0.6f;
        setPlaying (true);
        transportTicks (1);
        EXPECT_TRUE (anim().isTimerRunning (ReelAnimation::leftReelTimer));
        EXPECT_TRUE (anim().isTimerRunning (ReelAnimation::rightReelTimer));
        transportTicks (c.ticksToTarget - 2);
        EXPECT_TRUE (anim().accelerating);
        transportTicks (1);
        EXPECT_FALSE (anim().accelerating);
        EXPECT_NEAR (anim().reelSpeed, 0.6f + 0.042f * (float) c.ticksToTarget, 1e-4);
        EXPECT_GE (anim().reelSpeed, c.target);

        setPlaying (false);
        int ticks = 0;
        while (anim().isTimerRunning (ReelAnimation::leftReelTimer) && ticks < 100)
        {
            transportTicks (1);
            ++ticks;
        }
        EXPECT_FALSE (anim().isTimerRunning (ReelAnimation::rightReelTimer));
        EXPECT_FALSE (anim().decelerating);
        EXPECT_LE (anim().reelSpeed + c.step, 0.55f + 1e-4f) << "stopped in the tick that reached 0.55";
        EXPECT_GT (anim().reelSpeed + c.step, 0.55f - c.step);
    }
}

TEST_F (TransportPanelTest, SwitchingTo15IpsWhilePlayingSlowsWithoutStopping)
{
    setParameter (pTapeIpsSldr, 1);
    setPlaying (true);
    transportTicks (40);
    ASSERT_GE (anim().reelSpeed, 2.0f);
    setParameter (pTapeIpsSldr, 0);
    transportTicks (1);
    EXPECT_TRUE (anim().slowingToLowerSpeed);
    transportTicks (30);
    EXPECT_FALSE (anim().decelerating);
    EXPECT_FALSE (anim().slowingToLowerSpeed);
    EXPECT_TRUE (anim().isTimerRunning (ReelAnimation::leftReelTimer));
    EXPECT_NEAR (anim().reelSpeed, 1.0f - 0.084f, 0.09f);
}

TEST_F (TransportPanelTest, BypassBringsTheReelsToRest)
{
    setPlaying (true);
    transportTicks (20);
    setParameter (pBypassBtn, 1);
    transportTicks (20);
    EXPECT_FALSE (anim().isTimerRunning (ReelAnimation::leftReelTimer));
    const float frame = anim().leftFrame;
    transportTicks (5);
    EXPECT_EQ (anim().leftFrame, frame);
}

TEST_F (TransportPanelTest, TapeOutFadesInTheEmptyDeckAndFormulaCrossFadesWhileStill)
{
    EXPECT_EQ (anim().emptyDeckOpacity, 0.0f);
    EXPECT_EQ (anim().blueOpacity, 1.0f);
    setParameter (pTapeModeSldr, 1);
    fadeTicks (4);
    EXPECT_LT (anim().emptyDeckOpacity, 1.0f);
    fadeTicks (1);   // 5 ticks of 40 ms
    EXPECT_FLOAT_EQ (anim().emptyDeckOpacity, 1.0f);
    setParameter (pTapeModeSldr, 0);
    fadeTicks (5);
    EXPECT_EQ (anim().emptyDeckOpacity, 0.0f);

    // The incoming reel rises unseen first, then the outgoing one fades away.
    setParameter (pTapeModelSldr, 1);
    fadeTicks (5);
    EXPECT_FLOAT_EQ (anim().bronzeOpacity, 1.0f);
    EXPECT_FLOAT_EQ (anim().blueOpacity, 1.0f);
    fadeTicks (5);
    EXPECT_EQ (anim().blueOpacity, 0.0f);
    EXPECT_FALSE (anim().isTimerRunning (ReelAnimation::leftReelTimer)) << "the reels stood still throughout";
}

TEST_F (TransportPanelTest, HotSpotsSwitchBypassSpeedAndTapeStages)
{
    juce::ToggleButton bypass;
    juce::Slider speed, tape;
    speed.setRange (0, 1, 1);
    tape.setRange (0, 1, 1);
    panel->bypassButton = &bypass;
    panel->speedSlider = &speed;
    panel->tapeSlider = &tape;

    panel->powerSpot.setToggleState (false, juce::sendNotificationSync);   // power off ...
    panel->powerSpot.setToggleState (true, juce::sendNotificationSync);    // ... and on again
    EXPECT_FALSE (bypass.getToggleState());
    panel->powerSpot.setToggleState (false, juce::sendNotificationSync);
    EXPECT_TRUE (bypass.getToggleState());

    struct Count : juce::Slider::Listener { int n = 0; void sliderValueChanged (juce::Slider*) override { ++n; } } changes;
    tape.addListener (&changes);
    panel->syncSpot.setToggleState (! panel->syncSpot.getToggleState(), juce::sendNotificationSync);
    EXPECT_EQ (changes.n, 0) << "SYNC with the tape already in changes nothing";
    panel->preSpot.setToggleState (! panel->preSpot.getToggleState(), juce::sendNotificationSync);
    EXPECT_EQ (tape.getValue(), 1.0);
    panel->syncSpot.setToggleState (! panel->syncSpot.getToggleState(), juce::sendNotificationSync);
    EXPECT_EQ (tape.getValue(), 0.0);
    tape.removeListener (&changes);

    panel->speedSpot.setToggleState (false, juce::sendNotificationSync);
    panel->speedSpot.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (speed.getValue(), 0.0);
    panel->speedSpot.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (speed.getValue(), 1.0);

    // Hot spots lie over their lamps and draw nothing.
    EXPECT_TRUE (panel->lampArea (TransportPanel::power).intersects (panel->powerSpot.getBounds().toFloat()));
    EXPECT_TRUE (panel->lampArea (TransportPanel::pre).intersects (panel->preSpot.getBounds().toFloat()));
}

TEST_F (TransportPanelTest, SnapshotShowsLampsAndReels)
{
    setPlaying (true);
    transportTicks (5);
    panel->timerCallback (TransportPanel::lampTimer);
    const auto deck = snapshot (*panel, "transport_playing");
    setParameter (pTapeModeSldr, 1);
    fadeTicks (5);
    const auto empty = snapshot (*panel, "transport_tape_out");
    // The empty-deck picture hides the blue reel.
    const auto reel = anim().leftReelArea().getSmallestIntegerContainer();
    EXPECT_GT (std::abs (brightness (deck, reel) - brightness (empty, reel)), 0.01f);
}

TEST (ScaledFramesTest, DrawsTheChosenFrameAtTheAreaSizeAndNothingBeyondTheStrip)
{
    juce::Array<juce::Image> strip;
    for (auto colour : { juce::Colours::red, juce::Colours::blue })
    {
        juce::Image frame (juce::Image::ARGB, 40, 20, true);
        frame.clear (frame.getBounds(), colour);
        strip.add (frame);
    }
    ScaledFrames frames;
    frames.setSource (strip);
    for (int size : { 10, 30 })   // a new size resamples again
    {
        juce::Image canvas (juce::Image::ARGB, 64, 64, true);
        juce::Graphics g (canvas);
        frames.draw (g, 1, { 2.0f, 2.0f, (float) size * 2, (float) size });
        frames.draw (g, 2, { 0.0f, 40.0f, 20.0f, 10.0f });    // beyond the strip
        frames.draw (g, -1, { 0.0f, 40.0f, 20.0f, 10.0f });
        EXPECT_EQ (canvas.getPixelAt (2 + size, 2 + size / 2).getARGB(), juce::Colours::blue.getARGB());
        EXPECT_EQ (canvas.getPixelAt (3 + size * 2, 2).getAlpha(), 0);
        EXPECT_EQ (canvas.getPixelAt (5, 45).getAlpha(), 0);
    }
}
