/*
 * Drives the transport panel and its reel animation by calling their timer callbacks directly with
 * a timer id, so each test steps the transport, fade and reel timers one tick at a time and reads
 * the lamp states, reel speeds, frame positions and opacities that result. The fixture builds a
 * fresh panel over the base fixture's link for every test and destroys it before the base fixture
 * tears down. Hot spots are checked by pointing the panel at local controls and toggling the
 * spots. The last tests cover ScaledFrames and PictureLibrary, which resample, share and free the
 * decoded picture strips.
 */
#include "PanelTestHelpers.h"

#include "gui/PictureLibrary.h"
#include "gui/TransportPanel.h"

using namespace panels_test;

class TransportPanelTest : public PanelTest
{
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        // The lamp and hot-spot geometry checked below depends on this 784 x 330 size.
        panel = std::make_unique<TransportPanel> (*link);
        panel->setSize (784, 330);
    }
    void TearDown() override
    {
        // The panel was built on the base fixture's link, so it is destroyed before the base
        // TearDown runs.
        panel.reset();
        processor->setPlayHead (nullptr);
        PanelTest::TearDown();
    }
    ReelAnimation& anim() { return panel->animation; }
    // Calling timerCallback with a timer id instead of waiting on real timers makes n calls
    // exactly n ticks, so the numbers asserted below are deterministic.
    void transportTicks (int n) { for (int i = 0; i < n; ++i) anim().timerCallback (ReelAnimation::transportTimer); }
    void fadeTicks (int n) { for (int i = 0; i < n; ++i) anim().timerCallback (ReelAnimation::fadeTimer); }

    std::unique_ptr<TransportPanel> panel;
};

TEST_F (TransportPanelTest, LampsFollowTheLampTable)
{
    using P = TransportPanel;
    // Each row sets bypass, tape mode and speed (0 is 15 ips, 1 is 30 ips) plus the play state,
    // and lists the only lamps expected lit.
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
        // Every lamp index is checked, so an extra lit lamp fails just as a missing one does.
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
    // At speed 0.6 one left-reel tick advances the frame by 1.1, from 88 to 89.1.
    EXPECT_FLOAT_EQ (anim().leftFrame, 89.1f);
    anim().timerCallback (ReelAnimation::leftReelTimer);
    // This step would reach 90.2; the frame must land on exactly 0, not keep the 0.2 overshoot.
    EXPECT_EQ (anim().leftFrame, 0.0f);
    anim().rightFrame = 59.5f;
    anim().timerCallback (ReelAnimation::rightReelTimer);
    EXPECT_EQ (anim().rightFrame, 0.0f);
}

TEST_F (TransportPanelTest, ReelsRampUpWhenPlayingAndDownWhenStopped)
{
    // Speed rises 0.042 per tick from 0.6: 10 ticks give 1.02, which reaches 1, while 33 ticks
    // give only 1.986, so 30 ips needs 34. step is the per-tick decrease used to bound where the
    // slowdown ends.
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
        // After ticksToTarget - 1 ticks the speed is still below target, so accelerating must
        // still be set; the next tick crosses it.
        transportTicks (c.ticksToTarget - 2);
        EXPECT_TRUE (anim().accelerating);
        transportTicks (1);
        EXPECT_FALSE (anim().accelerating);
        EXPECT_NEAR (anim().reelSpeed, 0.6f + 0.042f * (float) c.ticksToTarget, 1e-4);
        EXPECT_GE (anim().reelSpeed, c.target);

        setPlaying (false);
        int ticks = 0;
        // The 100-tick bound makes a slowdown that never ends fail the expectations instead of
        // hanging the test.
        while (anim().isTimerRunning (ReelAnimation::leftReelTimer) && ticks < 100)
        {
            transportTicks (1);
            ++ticks;
        }
        EXPECT_FALSE (anim().isTimerRunning (ReelAnimation::rightReelTimer));
        EXPECT_FALSE (anim().decelerating);
        // Together the bounds put speed + step in a one-step window at or just below 0.55; for 15
        // ips that is (0.466, 0.55].
        EXPECT_LE (anim().reelSpeed + c.step, 0.55f + 1e-4f) << "stopped in the tick that reached 0.55";
        EXPECT_GT (anim().reelSpeed + c.step, 0.55f - c.step);
    }
}

TEST_F (TransportPanelTest, SwitchingTo15IpsWhilePlayingSlowsWithoutStopping)
{
    setParameter (pTapeIpsSldr, 1);
    setPlaying (true);
    // Forty ticks give the 30 ips ramp time to reach 2.0; the ASSERT stops the test if it did not.
    transportTicks (40);
    ASSERT_GE (anim().reelSpeed, 2.0f);
    setParameter (pTapeIpsSldr, 0);
    transportTicks (1);
    // Lowering the speed while playing sets slowingToLowerSpeed instead of slowing to a stop.
    EXPECT_TRUE (anim().slowingToLowerSpeed);
    transportTicks (30);
    EXPECT_FALSE (anim().decelerating);
    EXPECT_FALSE (anim().slowingToLowerSpeed);
    EXPECT_TRUE (anim().isTimerRunning (ReelAnimation::leftReelTimer));
    // The reels settle near the 15 ips speed: 0.916 ± 0.09 allows roughly 0.83 to 1.01.
    EXPECT_NEAR (anim().reelSpeed, 1.0f - 0.084f, 0.09f);
}

TEST_F (TransportPanelTest, BypassBringsTheReelsToRest)
{
    setPlaying (true);
    transportTicks (20);
    setParameter (pBypassBtn, 1);
    transportTicks (20);
    // Bypass while playing brings the reels to a stop within 20 ticks, switching their timers off.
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
    // Four of the five 40 ms fade ticks leave the empty-deck picture partly transparent.
    fadeTicks (4);
    EXPECT_LT (anim().emptyDeckOpacity, 1.0f);
    fadeTicks (1);   // 5 ticks of 40 ms
    EXPECT_FLOAT_EQ (anim().emptyDeckOpacity, 1.0f);
    setParameter (pTapeModeSldr, 0);
    fadeTicks (5);
    EXPECT_EQ (anim().emptyDeckOpacity, 0.0f);

    // The incoming reel rises unseen first, then the outgoing one fades away.
    setParameter (pTapeModelSldr, 1);
    // For the new tape model, bronze reaches full opacity in the first five ticks while blue stays
    // at 1; only the next five fade blue out.
    fadeTicks (5);
    EXPECT_FLOAT_EQ (anim().bronzeOpacity, 1.0f);
    EXPECT_FLOAT_EQ (anim().blueOpacity, 1.0f);
    fadeTicks (5);
    EXPECT_EQ (anim().blueOpacity, 0.0f);
    // No playback was started, so fades alone must not start the reel timers.
    EXPECT_FALSE (anim().isTimerRunning (ReelAnimation::leftReelTimer)) << "the reels stood still throughout";
}

TEST_F (TransportPanelTest, HotSpotsSwitchBypassSpeedAndTapeStages)
{
    juce::ToggleButton bypass;
    juce::Slider speed, tape;
    speed.setRange (0, 1, 1);
    tape.setRange (0, 1, 1);
    // Pointing the panel at local controls lets each hot spot's effect be read from them.
    panel->bypassButton = &bypass;
    panel->speedSlider = &speed;
    panel->tapeSlider = &tape;

    panel->powerSpot.setToggleState (false, juce::sendNotificationSync);   // power off ...
    panel->powerSpot.setToggleState (true, juce::sendNotificationSync);    // ... and on again
    // The power spot is the inverse of bypass: on clears it, off sets it.
    EXPECT_FALSE (bypass.getToggleState());
    panel->powerSpot.setToggleState (false, juce::sendNotificationSync);
    EXPECT_TRUE (bypass.getToggleState());

    struct Count : juce::Slider::Listener { int n = 0; void sliderValueChanged (juce::Slider*) override { ++n; } } changes;
    tape.addListener (&changes);
    // Setting the negation of the current state always sends a change, whatever state the spot
    // started in.
    panel->syncSpot.setToggleState (! panel->syncSpot.getToggleState(), juce::sendNotificationSync);
    EXPECT_EQ (changes.n, 0) << "SYNC with the tape already in changes nothing";
    // PRE puts the tape slider at 1, and a SYNC after it returns it to 0.
    panel->preSpot.setToggleState (! panel->preSpot.getToggleState(), juce::sendNotificationSync);
    EXPECT_EQ (tape.getValue(), 1.0);
    panel->syncSpot.setToggleState (! panel->syncSpot.getToggleState(), juce::sendNotificationSync);
    EXPECT_EQ (tape.getValue(), 0.0);
    tape.removeListener (&changes);

    // Set false first so the true that follows is a real change; on selects 0 and off selects 1.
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
    // One lamp-timer tick refreshes the lamps before the picture is taken.
    panel->timerCallback (TransportPanel::lampTimer);
    const auto deck = snapshot (*panel, "transport_playing");
    setParameter (pTapeModeSldr, 1);
    fadeTicks (5);
    const auto empty = snapshot (*panel, "transport_tape_out");
    // The empty-deck picture hides the blue reel.
    const auto reel = anim().leftReelArea().getSmallestIntegerContainer();
    // Mean brightness over the smallest integer rectangle holding the left reel must differ by
    // more than 0.01 between the two pictures.
    EXPECT_GT (std::abs (brightness (deck, reel) - brightness (empty, reel)), 0.01f);
}

TEST (ScaledFramesTest, DrawsTheChosenFrameResampledToTheAreaAndNothingBeyondTheStrip)
{
    // The A/B selector: two frames of 96 x 38 pixels.
    const auto source = Artwork::frames (Artwork::Picture::abButton);
    ScaledFrames frames;
    frames.setSource (Artwork::Picture::abButton);
    ASSERT_EQ (frames.size(), 2);
    for (juce::Point<int> size : { juce::Point<int> (48, 19), juce::Point<int> (30, 12) })   // a new size decodes again
    {
        // A fresh transparent canvas per size, so any pixel with alpha 0 below was never painted.
        juce::Image canvas (juce::Image::ARGB, 128, 64, true);
        {
            juce::Graphics g (canvas);
            frames.draw (g, 1, { 2.0f, 2.0f, (float) size.x, (float) size.y });
            frames.draw (g, 2, { 0.0f, 40.0f, 20.0f, 10.0f });    // beyond the strip
            // Index -1 is out of range too, so neither of these two draws may touch the canvas.
            frames.draw (g, -1, { 0.0f, 40.0f, 20.0f, 10.0f });
        }
        // The reference is source frame 1 resampled on its own to the drawn size; the draw at (2,
        // 2) offsets each canvas pixel by 2.
        const auto expected = PictureLibrary::resample (source[1], size);
        for (auto p : { juce::Point<int> (size.x / 2, size.y / 2), juce::Point<int> (3, 5), juce::Point<int> (size.x - 2, size.y - 3) })
            EXPECT_EQ (canvas.getPixelAt (2 + p.x, 2 + p.y).getARGB(), expected.getPixelAt (p.x, p.y).getARGB()) << p.toString();
        // One pixel past the right edge of the drawn frame stays transparent, so nothing is drawn
        // wider than asked.
        EXPECT_EQ (canvas.getPixelAt (3 + size.x, 2).getAlpha(), 0);
        EXPECT_EQ (canvas.getPixelAt (5, 45).getAlpha(), 0);
    }
    frames.release();
    EXPECT_FALSE (frames.isLoaded());
}

TEST (PictureLibraryTest, HalvingAveragesEachTwoByTwoBlock)
{
    juce::Image source (juce::Image::ARGB, 4, 2, true);
    source.setPixelAt (0, 0, juce::Colour (0xffff0000));
    source.setPixelAt (1, 0, juce::Colour (0xffff0000));
    source.setPixelAt (0, 1, juce::Colour (0xff0000ff));
    source.setPixelAt (1, 1, juce::Colour (0xff0000ff));
    // Right block: one opaque white pixel, three transparent ones.
    source.setPixelAt (2, 0, juce::Colours::white);
    // Halving 4 x 2 to 2 x 1 makes each output pixel the average of one 2 x 2 block.
    const auto half = PictureLibrary::resample (source, { 2, 1 });
    ASSERT_EQ (half.getWidth(), 2);
    // The left block is two opaque red over two opaque blue pixels, so the average is opaque with
    // red and blue near 128 and no green.
    const auto left = half.getPixelAt (0, 0), right = half.getPixelAt (1, 0);
    EXPECT_EQ (left.getAlpha(), 255);
    EXPECT_NEAR (left.getRed(), 128, 1);
    EXPECT_NEAR (left.getBlue(), 128, 1);
    EXPECT_EQ (left.getGreen(), 0);
    // One opaque pixel among four gives alpha 255 / 4, about 64; dividing the premultiplied
    // average by that alpha brings red back near 255 rather than 64.
    EXPECT_NEAR (right.getAlpha(), 64, 1);
    EXPECT_NEAR (right.getRed(), 255, 4) << "premultiplied averaging keeps the colour of a soft edge";
}

TEST (PictureLibraryTest, StripsMatchTheWholeDecodeAndAreSharedWhileShown)
{
    juce::SharedResourcePointer<PictureLibrary> library;
    const auto whole = Artwork::frames (Artwork::Picture::capstan);
    const auto before = PictureLibrary::liveStripBytes();
    {
        auto strip = library->frames (Artwork::Picture::capstan, {});
        ASSERT_EQ (strip->size(), 90);
        EXPECT_EQ (library->frames (Artwork::Picture::capstan, {}), strip) << "one decode for every user";
        for (int i : { 0, 45, 89 })
        {
            // Frames 0, 45 and 89 cover the start, middle and end of the 90-frame strip; three
            // pixels of each are compared.
            const auto frame = strip->frame (i);
            ASSERT_EQ (frame.getBounds(), whole[i].getBounds());
            for (auto p : { juce::Point<int> (75, 100), juce::Point<int> (66, 86), juce::Point<int> (120, 60) })
                EXPECT_EQ (frame.getPixelAt (p.x, p.y).getARGB(), whole[i].getPixelAt (p.x, p.y).getARGB()) << i << " " << p.toString();
        }
        EXPECT_TRUE (strip->isComplete());
        // Each frame adds 150 x 201 x 4 = 120,600 bytes, so the 90-frame strip adds 10,854,000.
        EXPECT_EQ (PictureLibrary::liveStripBytes() - before, (size_t) 150 * 201 * 4 * 90);
    }
    // The decoder lets go of its reference right after its last frame.
    for (int i = 0; i < 100 && PictureLibrary::liveStripBytes() != before; ++i)
        juce::Thread::sleep (10);
    // The wait above is bounded at 100 sleeps of 10 ms, about one second, before this check
    // decides.
    EXPECT_EQ (PictureLibrary::liveStripBytes(), before) << "a strip nobody shows is freed";
}
