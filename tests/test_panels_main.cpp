/*
 * Covers the main panel's level meter, the MainPanel itself and the SliderLinker that couples the
 * input and output knobs. Meter tests feed dB values through FakeSources lambdas and fire the
 * refresh, hold and lamp timers by id, so the VU value, the readout hold and fall, the needle
 * ballistics, the frame mapping and the overload lamp can be checked tick by tick. Panel tests
 * restore stored link extras, share the raw-input switch, mirror knobs on lamps, darken lights on
 * the refresh tick, switch themes, bind controls to parameters and lay out at scale. The linker
 * tests set modifier keys through a hook.
 */
#include "PanelTestHelpers.h"

#include "gui/LevelMeter.h"
#include "gui/MainPanel.h"
#include "gui/SliderLinker.h"

using namespace panels_test;

namespace
{
// Four adjustable sources in dB, as the panel's lambdas would deliver them.
struct FakeSources
{
    // -100 dB starts every source far below the meter's -60 floor.
    float inRms = -100, inPeak = -100, outRms = -100, outPeak = -100;
};

std::unique_ptr<LevelMeter> makeMeter (ProcessorLink& link, FakeSources& s)
{
    // The lambdas capture the sources by reference, so s must outlive the meter; each test keeps
    // both in one scope.
    auto meter = std::make_unique<LevelMeter> (link, [&s] { return s.inRms; }, [&s] { return s.inPeak; },
                                               [&s] { return s.outRms; }, [&s] { return s.outPeak; }, LevelMeter::leftUnit);
    meter->setSize (202, 101);
    return meter;
}
} // namespace

using LevelMeterTest = PanelTest;

TEST_F (LevelMeterTest, VuValueIsRmsPlusThreeClampedToTheScale)
{
    FakeSources s;
    auto meter = makeMeter (*link, s);
    // VU is rms + 3 clamped to -60 .. +12: -18 gives -15, -63 and -100 both give -60, 20 and 9
    // both give 12, and -3 gives 0.
    const struct { float rms, vu; } cases[] = { { -18.0f, -15.0f }, { -63.0f, -60.0f }, { -100.0f, -60.0f },
                                                { 20.0f, 12.0f }, { 9.0f, 12.0f }, { -3.0f, 0.0f } };
    for (auto c : cases)
    {
        s.inRms = s.outRms = c.rms;
        s.inPeak = s.outPeak = c.rms;
        meter->timerCallback (LevelMeter::refreshTimer);
        EXPECT_FLOAT_EQ (meter->inputVu, c.vu) << c.rms;
        EXPECT_FLOAT_EQ (meter->outputVu, c.vu) << c.rms;
        // The peak is clamped to the same scale but without the +3 offset.
        EXPECT_FLOAT_EQ (meter->inputPeakDb, juce::jlimit (-60.0f, 12.0f, c.rms));
    }
}

TEST_F (LevelMeterTest, ReadoutHoldsItsPeakThenReleasesByTwentyOf220PerTick)
{
    FakeSources s;
    auto meter = makeMeter (*link, s);
    s.inRms = s.outRms = -10.0f;
    meter->timerCallback (LevelMeter::refreshTimer);
    // An rms of -10 gives a readout of -10 + 3 = -7.
    EXPECT_FLOAT_EQ (meter->inputReadout.ramp.getCurrentValue(), -7.0f);   // a rise shows at once
    EXPECT_FLOAT_EQ (meter->outputReadout.ramp.getCurrentValue(), -7.0f);
    EXPECT_TRUE (meter->isTimerRunning (LevelMeter::inputHoldTimer));
    // The input hold lasts 1000 ms and the output hold 800 ms, so the output readout is free to
    // fall first.
    EXPECT_EQ (meter->getTimerInterval (LevelMeter::inputHoldTimer), 1000);
    EXPECT_EQ (meter->getTimerInterval (LevelMeter::outputHoldTimer), 800);

    // Quieter signal: the readout holds while the hold runs.
    s.inRms = s.outRms = -30.0f;
    // Five ticks at a VU of -27 leave the held readout at -7.
    for (int i = 0; i < 5; ++i)
        meter->timerCallback (LevelMeter::refreshTimer);
    EXPECT_FLOAT_EQ (meter->inputReadout.ramp.getCurrentValue(), -7.0f);

    // The output hold ends first (0.8 s); each tick then moves 20/220 of the way to -27.
    meter->timerCallback (LevelMeter::outputHoldTimer);
    EXPECT_FALSE (meter->isTimerRunning (LevelMeter::outputHoldTimer));
    // Each step is 20 × 20 / 220 ≈ 1.818 dB, so the first output step lands near -8.818 while the
    // still-held input stays at -7.
    meter->timerCallback (LevelMeter::refreshTimer);
    EXPECT_FLOAT_EQ (meter->inputReadout.ramp.getCurrentValue(), -7.0f);
    EXPECT_NEAR (meter->outputReadout.ramp.getCurrentValue(), -7.0f - 20.0f * 20.0f / 220.0f, 1e-4);
    meter->timerCallback (LevelMeter::refreshTimer);
    // The second step is the same size, giving about -10.636.
    EXPECT_NEAR (meter->outputReadout.ramp.getCurrentValue(), -7.0f - 40.0f * 20.0f / 220.0f, 1e-4);

    // Ending the input hold lets the input readout make its first step on the next tick.
    meter->timerCallback (LevelMeter::inputHoldTimer);
    meter->timerCallback (LevelMeter::refreshTimer);
    EXPECT_NEAR (meter->inputReadout.ramp.getCurrentValue(), -7.0f - 20.0f * 20.0f / 220.0f, 1e-4);

    // A new high takes over at once and restarts the hold.
    s.inRms = -5.0f;
    // -5 rms gives -2, above the falling readout, so it shows at once.
    meter->timerCallback (LevelMeter::refreshTimer);
    EXPECT_FLOAT_EQ (meter->inputReadout.ramp.getCurrentValue(), -2.0f);
    EXPECT_TRUE (meter->isTimerRunning (LevelMeter::inputHoldTimer));
}

TEST_F (LevelMeterTest, SensitivityScrewSetsNeedleTimesAndCoefficients)
{
    FakeSources s;
    auto meter = makeMeter (*link, s);
    // A screw of 0 gives 0.5 s attack and 0.7 s release; +5 multiplies both by 4 and -5 halves
    // them; each coefficient is exp(-2π·1000/44100/t), which at t = 0.5 gives 0.75205.
    const struct { float screw; double attack, release, attackCoeff, releaseCoeff; } cases[] = {
        { 0.0f, 0.5, 0.7, 0.75205, 0.81584 },
        { 5.0f, 2.0, 2.8, std::exp (-2 * juce::MathConstants<double>::pi * 1000 / 44100 / 2.0), std::exp (-2 * juce::MathConstants<double>::pi * 1000 / 44100 / 2.8) },
        { -5.0f, 0.25, 0.35, std::exp (-2 * juce::MathConstants<double>::pi * 1000 / 44100 / 0.25), std::exp (-2 * juce::MathConstants<double>::pi * 1000 / 44100 / 0.35) },
    };
    for (auto c : cases)
    {
        meter->setSensitivity (c.screw);
        EXPECT_NEAR (meter->inputNeedle.attackTime, c.attack, 1e-9);
        // Input and output needles share the screw, so checking the attack on one and the release
        // on the other covers both.
        EXPECT_NEAR (meter->outputNeedle.releaseTime, c.release, 1e-9);
        EXPECT_NEAR (meter->inputNeedle.attackCoeff, c.attackCoeff, 5e-6);
        EXPECT_NEAR (meter->outputNeedle.releaseCoeff, c.releaseCoeff, 5e-6);
    }
}

TEST_F (LevelMeterTest, NeedleRisesWithTheAttackCoefficientAndMapsToStripFrames)
{
    // A standalone Ballistics object is tested with its times set directly, without a meter.
    LevelMeter::Ballistics needle;
    needle.setTimes (0.5, 0.7);
    // One step from rest towards -15 dB: the squared level moves by (1 - 0.75205).
    EXPECT_NEAR (needle.process (-15.0), -15.0 + 10.0 * std::log10 (1.0 - 0.752054), 1e-3);
    for (int i = 0; i < 200; ++i)
        needle.process (-15.0);
    // After 200 steps the needle has settled on the target level.
    EXPECT_NEAR (needle.process (-15.0), -15.0, 1e-6);
    // Falling uses the slower release coefficient.
    EXPECT_NEAR (needle.process (-100.0), -15.0 + 10.0 * std::log10 (0.815843), 1e-3);

    // Levels of 0 dB and above clamp to the top frame 139, and -60 and below to frame 0; at -30
    // the modern frame is 139 × 0.5^3.1 ≈ 16.2, which rounds to 16, while the classic frame comes
    // from a cubic in dB.
    const struct { double db; int modern, classic; } frames[] = {
        { 0.0, 139, 131 }, { 6.0, 139, 131 }, { -60.0, 0, 0 }, { -80.0, 0, 0 },
        { -30.0, 16, (int) std::lround (139 * (1.14526e-4 * -27000 + 0.0110098 * 900 - 0.36455 * 30 + 4.31829)) },
        { -38.0, (int) std::lround (139 * std::pow (22.0 / 60.0, 3.1)), 11 },
    };
    for (auto f : frames)
    {
        EXPECT_EQ (LevelMeter::modernFrame (f.db), f.modern) << f.db;
        EXPECT_EQ (LevelMeter::classicFrame (f.db), f.classic) << f.db;
    }
}

TEST_F (LevelMeterTest, OverloadLampLightsWhenTheInputPeakReturnsAboveMinusTen)
{
    FakeSources s;
    auto meter = makeMeter (*link, s);
    // A loud output peak sets the running maximum above the quiet input peak without lighting the
    // lamp.
    s.outPeak = -5.0f; s.inPeak = -20.0f;
    meter->timerCallback (LevelMeter::refreshTimer);   // running maximum takes -5
    EXPECT_FALSE (meter->lampOn);
    s.outPeak = -30.0f;
    meter->timerCallback (LevelMeter::refreshTimer);   // maximum above the input peak: armed
    // The lamp is armed while the running maximum is above the input peak, and lights once the
    // input peak rises above -10.
    EXPECT_TRUE (meter->lampArmed);
    EXPECT_FALSE (meter->lampOn);
    s.inPeak = -8.0f;
    meter->timerCallback (LevelMeter::refreshTimer);
    EXPECT_TRUE (meter->lampOn);
    // After lighting, the running maximum follows the input peak down to -8.
    EXPECT_FLOAT_EQ (meter->runningMax, -8.0f);
    // The lamp stays lit for one 150 ms tick and goes out with its timer stopped.
    EXPECT_EQ (meter->getTimerInterval (LevelMeter::lampTimer), 150);
    meter->timerCallback (LevelMeter::lampTimer);
    EXPECT_FALSE (meter->lampOn);
    EXPECT_FALSE (meter->isTimerRunning (LevelMeter::lampTimer));
}

TEST_F (LevelMeterTest, MonoBusFeedsChannelZeroToTheRightMetersPeakSources)
{
    for (int channels : { 1, 2 })
    {
        auto p = std::make_unique<PluginProcessor>();
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        // Each run builds its own processor and checks that the host would accept the chosen
        // layout.
        ASSERT_TRUE (p->setBusesLayout (layout));
        p->prepareToPlay (44100.0, 512);
        ProcessorLink l (*p);

        juce::AudioBuffer<float> block (channels, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < 8; ++b)
        {
            block.clear();
            for (int i = 0; i < 512; ++i)   // loud left channel, silent right
                block.setSample (0, i, 0.5f * std::sin (0.05f * (float) (b * 512 + i)));
            p->processBlock (block, midi);
        }
        p->advanceMeters(); // the processor's 50 ms meter tick publishes the block peaks
        const float left = l.inputPeak (0), right = l.inputPeak (1);
        EXPECT_GT (left, -20.0f);
        if (channels == 1)
            EXPECT_FLOAT_EQ (right, left) << "mono";
        else
            EXPECT_LT (right, -60.0f) << "stereo, silent right channel";
        // The output peaks match exactly only in mono.
        EXPECT_EQ (l.outputPeak (1) == l.outputPeak (0), channels == 1);
    }
}

//==============================================================================
using MainPanelTest = PanelTest;

TEST_F (MainPanelTest, StartsWithLinkOnModernThemeAndRawInputOffWhenNothingIsStored)
{
    // No extras are stored here, so the panel falls back to its defaults.
    MainPanel panel (*link);
    EXPECT_TRUE (panel.linkButton.getToggleState());
    EXPECT_TRUE (panel.linker.isLinkOn());
    EXPECT_FALSE (panel.themeToggle.getToggleState());
    EXPECT_EQ (panel.leftMeter.getTheme(), LevelMeter::modern);
    EXPECT_FALSE (panel.leftMeter.rawInputButton.getToggleState());
    // The raw-input switch is shared by every instance in the process, so it is checked as well as
    // the button.
    EXPECT_EQ (ProcessWideSwitches::shared().meterRawInput.load(), 0.0f);
    EXPECT_DOUBLE_EQ (panel.screw.getValue(), 0.0);
    // 0.75205 is the attack coefficient for a screw at 0.
    EXPECT_NEAR (panel.leftMeter.inputNeedle.attackCoeff, 0.75205, 5e-6);
}

TEST_F (MainPanelTest, RestoresStoredLinkThemeAndSensitivity)
{
    // The stored extras use 1 for off and 2 for on or classic.
    link->setExtra (1, Globals::pLinkBtn);          // link stored off
    link->setExtra (2, Globals::pMeterThemeBtn);    // classic
    link->setExtra (2.5, Globals::pVuScrewSldr);
    MainPanel panel (*link);
    EXPECT_FALSE (panel.linker.isLinkOn());
    EXPECT_TRUE (panel.themeToggle.getToggleState());
    EXPECT_EQ (panel.rightMeter.getTheme(), LevelMeter::classic);
    EXPECT_NEAR (panel.screw.getValue(), 2.5, 1e-6);
    // A screw of 2.5 scales the 0.7 s release by 1 + 0.6 × 2.5, giving 1.75 s.
    EXPECT_NEAR (panel.rightMeter.outputNeedle.releaseTime, 0.7 + 0.7 * 2.5 * 0.6, 1e-6);
}

TEST_F (MainPanelTest, RawInputOnOneMeterSetsTheOtherWithoutASecondNotification)
{
    MainPanel panel (*link);
    // The counter shows whether the right button sends its own click notification.
    struct Counter : juce::Button::Listener { int clicks = 0; void buttonClicked (juce::Button*) override { ++clicks; } } counter;
    panel.rightMeter.rawInputButton.addListener (&counter);

    // Switching one meter on sets the other without notifying, writes 1 to the shared switch,
    // stores 2 in both the extra and the option, and asks for a refresh.
    panel.leftMeter.rawInputButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (panel.rightMeter.rawInputButton.getToggleState());
    EXPECT_EQ (counter.clicks, 0);
    EXPECT_EQ (ProcessWideSwitches::shared().meterRawInput.load(), 1.0f);
    EXPECT_EQ ((int) link->extra (Globals::pMeterRawInBtn), 2);
    EXPECT_EQ ((int) link->option (Globals::pMeterRawInBtn), 2);
    EXPECT_TRUE (link->guiRefreshPending.load());

    panel.rightMeter.rawInputButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (panel.leftMeter.rawInputButton.getToggleState());
    EXPECT_EQ (ProcessWideSwitches::shared().meterRawInput.load(), 0.0f);
    // Switching off stores 1 in the option.
    EXPECT_EQ ((int) link->option (Globals::pMeterRawInBtn), 1);
    panel.rightMeter.rawInputButton.removeListener (&counter);

    // A new panel (another instance) starts from the stored option.
    panel.leftMeter.rawInputButton.setToggleState (true, juce::sendNotificationSync);
    // Clearing the shared switch before building a second panel shows that the new panel takes the
    // value from the stored option.
    ProcessWideSwitches::shared().meterRawInput.store (0.0f);
    MainPanel second (*link);
    EXPECT_TRUE (second.rightMeter.rawInputButton.getToggleState());
    EXPECT_EQ (ProcessWideSwitches::shared().meterRawInput.load(), 1.0f);
}

TEST_F (MainPanelTest, SectionLampsMirrorTheirKnobTruncatedToHundredths)
{
    MainPanel panel (*link);
    const struct { MainPanel::Slider* knob; looks::ButtonLook* look; } pairs[] = {
        { &panel.lowShelfGain, &panel.lowShelfLook }, { &panel.highShelfGain, &panel.highShelfLook },
        { &panel.lowBiasRange, &panel.lowBiasLook }, { &panel.highBiasRange, &panel.highBiasLook } };
    for (auto p : pairs)
    {
        EXPECT_EQ (p.look->linkedValue, 0.0f) << "knobs start at 0.00, so the amber overlay shows";
        p.knob->setValue (3.0, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (p.look->linkedValue, 3.0f);
        // -0.004 cut to hundredths is 0, so the lamp shows the zero state again.
        p.knob->setValue (-0.004, juce::sendNotificationSync);
        EXPECT_EQ (p.look->linkedValue, 0.0f);
    }
    // The other lamps are untouched by one knob.
    panel.lowShelfGain.setValue (1.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (panel.lowShelfLook.linkedValue, 1.5f);
    EXPECT_EQ (panel.highShelfLook.linkedValue, 0.0f);
}

TEST_F (MainPanelTest, LightsOffFollowBypassAndTapeSwitchOnTheRefreshTick)
{
    MainPanel panel (*link);
    const struct { float bypass, tape; int formula, tapeLamp; bool sectionDark; } cases[] = {
        { 0, 0, 0, 0, false }, { 0, 1, 1, 0, false }, { 1, 0, 1, 1, true }, { 1, 1, 1, 1, true }, { 0, 0, 0, 0, false } };
    for (auto c : cases)
    {
        setParameter (pBypassBtn, c.bypass);
        setParameter (pTapeModeSldr, c.tape);
        panel.timerCallback (MainPanel::refreshTimer);
        EXPECT_EQ (panel.formulaLook.lampsOff, c.formula);
        EXPECT_EQ (panel.speedLook.lampsOff, c.formula);
        EXPECT_EQ (panel.tapeLook.lampsOff, c.tapeLamp);
        for (auto* look : { &panel.linkLook, &panel.lowShelfLook, &panel.highBiasLook })
            EXPECT_EQ (look->onImage == look->frames[0], c.sectionDark) << c.bypass << c.tape;
    }
}

TEST_F (MainPanelTest, RefreshRequestFlipsInfoDumpOnceSoTheHostSeesAChange)
{
    MainPanel panel (*link);
    const float before = parameter (pInfoDump);
    // Unlinking stores 1 and raises the refresh request.
    panel.linkButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ ((int) link->extra (Globals::pLinkBtn), 1);
    EXPECT_TRUE (link->guiRefreshPending.load());
    // The refresh tick clears the request; pumpMessages then delivers the change to pInfoDump.
    panel.timerCallback (MainPanel::refreshTimer);
    EXPECT_FALSE (link->guiRefreshPending.load());
    pumpMessages();
    EXPECT_NE (parameter (pInfoDump), before);
    const float after = parameter (pInfoDump);
    panel.timerCallback (MainPanel::refreshTimer);   // nothing pending: no second flip
    pumpMessages();
    EXPECT_EQ (parameter (pInfoDump), after);
}

TEST_F (MainPanelTest, ClickOnAMeterSwitchesThemeAndStoresIt)
{
    MainPanel panel (*link);
    panel.setSize (784, 255);
    // A click on either meter switches both meters to the other theme and stores 2 in the extra
    // and the option.
    panel.mouseDown (mouseEventOn (panel.leftMeter));
    EXPECT_EQ (panel.leftMeter.getTheme(), LevelMeter::classic);
    EXPECT_EQ (panel.rightMeter.getTheme(), LevelMeter::classic);
    EXPECT_EQ ((int) link->extra (Globals::pMeterThemeBtn), 2);
    EXPECT_EQ ((int) link->option (Globals::pMeterThemeBtn), 2);
    // A second click, here on the right meter, returns both to modern and stores 1.
    panel.mouseDown (mouseEventOn (panel.rightMeter, { 5, 5 }));
    EXPECT_EQ (panel.leftMeter.getTheme(), LevelMeter::modern);
    EXPECT_EQ ((int) link->extra (Globals::pMeterThemeBtn), 1);
}

TEST_F (MainPanelTest, ControlsCarryTheirParameterIdsAndFollowTheParameters)
{
    MainPanel panel (*link);
    panel.setSize (784, 255);
    for (auto [c, id] : { std::pair<juce::Component*, juce::String> { &panel.input, pInputSldr }, { &panel.output, pOutputSldr },
                          { &panel.tapeSwitch, pTapeModeSldr }, { &panel.formulaSwitch, pTapeModelSldr },
                          { &panel.speedSwitch, pTapeIpsSldr }, { &panel.shelfPos, pShelfPosBtn },
                          { &panel.lowBiasOn, pLowBiasActvBtn }, { &panel.screw, Globals::pVuScrewSldr } })
        EXPECT_EQ (c->getName(), id);
    // A parameter change moves the matching switch.
    setParameter (pTapeIpsSldr, 1);
    EXPECT_EQ (panel.speedSwitch.getValue(), 1.0);
    // The two shelf buttons write 1 and 0 to the same parameter.
    panel.shelfUp.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (parameter (pShelfPosBtn), 1.0f);
    panel.shelfDown.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (parameter (pShelfPosBtn), 0.0f);
    // Layout in 784 x 255 units at twice the size.
    panel.setSize (1568, 510);
    EXPECT_EQ (panel.leftMeter.getBounds(), juce::Rectangle<int> (392, 50, 404, 203));
    EXPECT_EQ (panel.input.getBounds(), juce::Rectangle<int> (481, 277, 160, 230));
}

TEST_F (MainPanelTest, SnapshotShowsBypassDarkeningAndLitLamps)
{
    MainPanel panel (*link);
    panel.setSize (784, 255);
    // A low-shelf gain of 4 lights its lamp on the next refresh tick.
    setParameter (pLSGainSldr, 4.0f);
    panel.timerCallback (MainPanel::refreshTimer);
    const auto lit = snapshot (panel, "main_panel");
    setParameter (pBypassBtn, 1.0f);
    panel.timerCallback (MainPanel::refreshTimer);
    const auto dark = snapshot (panel, "main_panel_bypassed");
    // Bypass must visibly darken both a section switch and a meter.
    EXPECT_GT (brightness (lit, panel.lowShelfOn.getBounds()), brightness (dark, panel.lowShelfOn.getBounds()) + 0.02f);
    EXPECT_GT (brightness (lit, panel.leftMeter.getBounds()), brightness (dark, panel.leftMeter.getBounds()) + 0.02f);
    setParameter (pBypassBtn, 0.0f);
    panel.themeToggle.setToggleState (true, juce::sendNotificationSync);
    panel.timerCallback (MainPanel::refreshTimer);
    snapshot (panel, "main_panel_classic");
}

//==============================================================================
class SliderLinkerTest : public PanelTest
{
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        for (auto* s : { &in, &out })
            s->setRange (-18.0, 18.0, 0.01);
        linker = std::make_unique<SliderLinker> (*link, in, out);
        // The linker reads the modifier keys through this hook, so each test sets mods to choose
        // them.
        linker->modifiers = [this] { return mods; };
    }
    void TearDown() override { linker.reset(); PanelTest::TearDown(); }

    juce::Slider in, out;
    std::unique_ptr<SliderLinker> linker;
    juce::ModifierKeys mods;
};

TEST_F (SliderLinkerTest, LinkOffLeavesTheOtherKnobAlone)
{
    in.setValue (3.0, juce::sendNotificationSync);
    // The link starts off, so moving one knob leaves the other at 0.
    EXPECT_EQ (out.getValue(), 0.0);
}

TEST_F (SliderLinkerTest, LinkOnMovesOppositeRelativeToTheReferences)
{
    linker->enableLink (true);
    in.setValue (3.0, juce::sendNotificationSync);
    // With the link on, the other knob moves the same distance in the opposite direction.
    EXPECT_NEAR (out.getValue(), -3.0, 1e-9);
    out.setValue (-5.0, juce::sendNotificationSync);
    EXPECT_NEAR (in.getValue(), 5.0, 1e-9);   // measured from the references (0, 0), not from -3
    linker->enableLink (false);
    in.setValue (1.0, juce::sendNotificationSync);
    // After unlinking, the output keeps its -5.
    EXPECT_NEAR (out.getValue(), -5.0, 1e-9);
}

TEST_F (SliderLinkerTest, ModifierChangeRetakesReferencesWithoutAJump)
{
    const struct { juce::ModifierKeys keys; bool linkOn; double expectedOut; } cases[] = {
        { juce::ModifierKeys (juce::ModifierKeys::shiftModifier), false, -2.0 },                                  // opposite
        { juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier), true, 2.0 },  // parallel
        { juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier), false, 0.0 } // no mode
    };
    for (auto c : cases)
    {
        in.setValue (0.0, juce::sendNotificationSync); out.setValue (0.0, juce::sendNotificationSync);
        linker->enableLink (c.linkOn);
        mods = c.keys;
        in.setValue (2.0, juce::sendNotificationSync);                 // the first change under new keys only takes references
        EXPECT_NEAR (out.getValue(), 0.0, 1e-9);
        in.setValue (4.0, juce::sendNotificationSync);
        // Going from 2 to 4 moves the output 2 from its reference of 0, with the sign set by the
        // mode.
        EXPECT_NEAR (out.getValue(), c.expectedOut, 1e-9);
        mods = {};
        linker->enableLink (false);
        in.setValue (4.5, juce::sendNotificationSync);                 // keys released: references change, nothing moves
    }
}

TEST_F (SliderLinkerTest, PresetLoadingSuspendsLinking)
{
    linker->enableLink (true);
    // While a preset loads, neither knob moves the other, so loaded values stay as set.
    link->presetLoading = true;
    in.setValue (6.0, juce::sendNotificationSync);
    out.setValue (2.0, juce::sendNotificationSync);
    EXPECT_EQ (in.getValue(), 6.0);
    EXPECT_EQ (out.getValue(), 2.0);
}
