/*
 * Drives a level meter from four level callbacks polled every 30 ms. refresh clamps the levels to
 * -60 to 12 dB and passes the VU levels (RMS plus 3 dB) through each needle's Ballistics. It then
 * turns each needle level into a strip frame from 0 to 139 using one of two curves chosen by
 * theme. Each numeric readout is a linear SmoothedValue that jumps to a new high, holds it on a
 * one-shot timer, then falls back gradually. An overload lamp armed and lit from the peak levels
 * goes out through its own timer, and repaints cover only the rectangles that changed. The
 * raw-input button's state is stored as an option and mirrored to the partner meter.
 */
#include "gui/LevelMeter.h"

#include "gui/Artwork.h"
#include "gui/ProcessorLink.h"

#include <cmath>

namespace
{
// Coefficients are derived for this fixed rate whatever the host runs at; a 0.5 s time gives
// exp(-2π · 1000 / 44100 / 0.5) ≈ 0.752, and 0.7 s gives about 0.816.
constexpr double nominalRate = 44100.0;
constexpr int readoutRampSteps = 220;   // floor (44100 * 0.005)

double coefficientFor (double time)
{
    // Times under 1 ms give 0, so the state jumps straight to each new level.
    return time < 0.001 ? 0.0 : std::exp (-juce::MathConstants<double>::twoPi * 1000.0 / nominalRate / time);
}

// Areas in the meter's own 784 x 255 units.
juce::Rectangle<int> scaled (const juce::Component& c, float x, float y, float w, float h)
{
    const float sx = (float) c.getWidth() / 784.0f, sy = (float) c.getHeight() / 255.0f;
    return { (int) (x * sx), (int) (y * sy), (int) (w * sx), (int) (h * sy) };
}
} // namespace

void LevelMeter::Ballistics::setTimes (double attack, double release)
{
    attackTime = attack;
    releaseTime = release;
    attackCoeff = coefficientFor (attack);
    releaseCoeff = coefficientFor (release);
}

double LevelMeter::Ballistics::process (double levelDb)
{
    // Levels at or below -100 dB count as silence; squaring makes the smoothing work on power
    // rather than amplitude.
    const double gain = levelDb > -100.0 ? std::pow (10.0, levelDb / 20.0) : 0.0;
    const double x = gain * gain;
    const double c = x > state ? attackCoeff : releaseCoeff;
    // One-pole smoothing: from a state of 0, a 0 dB input with the 0.752 attack coefficient gives
    // 0.248, which reads as about -6.1 dB.
    state = (state - x) * c + x;
    const double amplitude = std::sqrt (state);
    // Floored at -100 dB, and zero amplitude returns -100 instead of taking the log of 0.
    return amplitude > 0.0 ? juce::jmax (-100.0, 20.0 * std::log10 (amplitude)) : -100.0;
}

LevelMeter::Readout::Readout()
{
    // A full linear ramp takes 220 steps; it starts at the -60 dB bottom of the scale.
    ramp.reset (readoutRampSteps);
    ramp.setCurrentAndTargetValue (minDb);
}

int LevelMeter::modernFrame (double db)
{
    // Maps -60 to 0 dB onto 0 to 1 and bends it with a power of 3.1, so low levels use few frames;
    // -30 dB gives 139 · 0.5^3.1 ≈ 16, and anything above 0 dB gives the last frame, 139.
    const double t = (juce::jlimit (-60.0, 0.0, db) + 60.0) / 60.0;
    return juce::jlimit (0, 139, (int) std::lround (139.0 * std::pow (t, 3.1)));
}

int LevelMeter::classicFrame (double db)
{
    // Levels are pinned to -60 to -15 dB; below -38 the position rises linearly to 0.08 (frame 11
    // at -38), and above it follows the cubic.
    const double v = juce::jlimit (-60.0, -15.0, db);
    const double position = v <= -38.0 ? (v + 60.0) * 0.08 / 22.0
                                        : 1.14526e-4 * v * v * v + 0.0110098 * v * v + 0.36455 * v + 4.31829;
    return juce::jlimit (0, 139, (int) std::lround (139.0 * position));
}

//==============================================================================
LevelMeter::LevelMeter (ProcessorLink& l, Source inRms, Source inPeak, Source outRms, Source outPeak, UnitPosition position)
    : link (l), inputRms (std::move (inRms)), inputPeak (std::move (inPeak)),
      outputRms (std::move (outRms)), outputPeak (std::move (outPeak)), unit (position)
{
    using Artwork::Picture;
    inputStrip.setSource (Picture::inputNeedle);
    outputStrip.setSource (Picture::outputNeedle);
    overlayA.setSource (Artwork::image (unit == leftUnit ? Picture::leftMeterGlow : Picture::rightMeterGlow));
    overlayB.setSource (Artwork::image (unit == leftUnit ? Picture::leftMeterTapeLamp : Picture::rightMeterTapeLamp));
    lampUnlit = Artwork::image (Picture::overloadLampUnlit);
    lampLit = Artwork::image (Picture::overloadLampLit);
    peakLegend = Artwork::image (Picture::overloadLegend);
    // A screw of 0 sets attack 0.5 s and release 0.7 s.
    setSensitivity (0.0f);

    // Only the raw-input button takes clicks; a click anywhere else on the meter goes to
    // the panel (it switches the theme).
    rawInputButton.setClickingTogglesState (true);
    rawInputButton.setLookAndFeel (&rawInputLook);
    rawInputButton.addListener (this);
    addAndMakeVisible (rawInputButton);

    // Stored as state + 1; 0 or nothing stored means off.
    const auto stored = link.option (Globals::pMeterRawInBtn);
    // A stored 2 means on and a 1 means off; an absent option is off.
    const bool rawOn = ! ProcessorLink::isAbsentOption (stored) && (int) stored - 1 > 0;
    rawInputButton.setToggleState (rawOn, juce::dontSendNotification);
    // The processor's metering source is set to match the restored button without waiting for a
    // click.
    link.setRawInputMetering (rawOn);

    setOpaque (false);
    // Every refresh comes from this 30 ms timer.
    startTimer (refreshTimer, 30);
}

LevelMeter::~LevelMeter()
{
    // The listener and look pointer are removed while the button still exists.
    rawInputButton.removeListener (this);
    rawInputButton.setLookAndFeel (nullptr);
}

void LevelMeter::setSensitivity (float x)
{
    // A screw of 5 gives 2.0 s attack and 2.8 s release, and a screw of -5 gives 0.25 s and 0.35
    // s, because settings at or below 0 are scaled by 0.1 instead of 0.6.
    const double k = x > 0.0f ? 0.6 : 0.1;
    const double attack = 0.5 + 0.5 * x * k, release = 0.7 + 0.7 * x * k;
    inputNeedle.setTimes (attack, release);
    outputNeedle.setTimes (attack, release);
}

void LevelMeter::setTheme (int newTheme)
{
    if (theme == newTheme)
        return;
    theme = newTheme;
    repaint();
}

//==============================================================================
juce::Rectangle<int> LevelMeter::lampArea() const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // Left and top are floored and right and bottom ceiled, so the rectangle covers the lamp
    // painted at fractional coordinates; its height uses 0.1 × width because paint draws the lamp
    // square.
    const int x0 = (int) (0.83f * w), x1 = (int) std::ceil (0.93f * w);
    const int y0 = (int) (0.13f * h), y1 = (int) std::ceil (0.13f * h + 0.1f * w);
    return juce::Rectangle<int> (x0, y0, x1 - x0, y1 - y0).getIntersection (getLocalBounds());
}

juce::Rectangle<int> LevelMeter::needleArea() const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    return { (int) (0.17f * w), (int) (0.3f * h), (int) std::ceil (0.7f * w), (int) std::ceil (0.58f * h) };
}

juce::Rectangle<int> LevelMeter::readoutArea (bool output) const
{
    // Both readouts share one row; the input one starts at x 60 and the output one at x 530 in
    // design units.
    return scaled (*this, output ? 530.0f : 60.0f, 185.0f, 170.0f, 50.0f);
}

void LevelMeter::resized()
{
    rawInputButton.setBounds (scaled (*this, 90.0f, 150.0f, 82.0f, 50.0f));
    // The look takes the placed button's pixel size and centre, so this must follow setBounds.
    rawInputLook.drawSize = { (float) rawInputButton.getWidth(), (float) rawInputButton.getHeight() };
    rawInputLook.drawCentre = rawInputLook.drawSize * 0.5f;
    rawInputLook.needsAttach = true;
}

//==============================================================================
void LevelMeter::timerCallback (int timerID)
{
    switch (timerID)
    {
        case refreshTimer:
            refresh();
            break;
        case inputHoldTimer:
            // The hold timers are one-shots: stopping here and releasing the hold lets the readout
            // fall from the next refresh on.
            stopTimer (inputHoldTimer);
            inputReadout.holdReleased = true;
            break;
        case outputHoldTimer:
            stopTimer (outputHoldTimer);
            outputReadout.holdReleased = true;
            break;
        case lampTimer:
            // Also a one-shot, so the lamp goes out 150 ms after it was last lit.
            stopTimer (lampTimer);
            lampOn = false;
            repaint (lampArea());
            break;
        default:
            break;
    }
}

void LevelMeter::advanceReadout (Readout& r, float vu, int holdTimer, int holdMs)
{
    if (vu >= r.ramp.getCurrentValue())
    {
        // A new highest value shows at once and is held.
        r.ramp.setTargetValue (vu);
        // Skipping 300 steps, more than the 220 of a full ramp, lands on the target at once;
        // restarting the hold timer extends the hold on each new high.
        r.ramp.skip (300);
        r.holdReleased = false;
        startTimer (holdTimer, holdMs);
    }
    else if (r.holdReleased)
    {
        r.ramp.setTargetValue (vu);
        // Each tick covers 20 of the 220 steps, so a steady lower level is reached after 11 ticks,
        // about 330 ms; while the hold runs, lower levels are ignored.
        r.ramp.skip (20);
    }
}

void LevelMeter::refresh()
{
    // RMS plus 3 dB is the VU level; every value is clamped to the -60 to 12 dB scale.
    inputVu = juce::jlimit (minDb, maxDb, inputRms() + 3.0f);
    inputPeakDb = juce::jlimit (minDb, maxDb, inputPeak());
    outputVu = juce::jlimit (minDb, maxDb, outputRms() + 3.0f);
    outputPeakDb = juce::jlimit (minDb, maxDb, outputPeak());

    advanceReadout (inputReadout, inputVu, inputHoldTimer, 1000);
    advanceReadout (outputReadout, outputVu, outputHoldTimer, 800);

    // The lamp needs arming: while the output peak climbs, runningMax follows it, and once
    // runningMax stays above the input peak the lamp is armed. For example, an output of -20 sets
    // runningMax to -20, and a tick with output -25 and input -30 arms the lamp. A later input
    // peak of -5 then lights the lamp, disarms it and resets runningMax to -5.
    const bool lampWasOn = lampOn;
    if (outputPeakDb > runningMax)
        runningMax = outputPeakDb;
    else if (runningMax > inputPeakDb)
        lampArmed = true;
    if (inputPeakDb > -10.0f && lampArmed)
    {
        lampArmed = false;
        lampOn = true;
        startTimer (lampTimer, 150);
        runningMax = inputPeakDb;
    }

    // The needles move once per tick; only what changed is repainted.
    const auto frameOf = [this] (double db) { return theme == classic ? classicFrame (db) : modernFrame (db); };
    const int newInputFrame = frameOf (inputNeedle.process (inputVu));
    const int newOutputFrame = frameOf (outputNeedle.process (outputVu));
    const float newOpacity = currentOverlayOpacity();

    // A changed overlay opacity repaints everything, which already covers needles, readouts and
    // lamp, so the finer checks below are skipped for this tick.
    if (newOpacity != overlayOpacity)
    {
        overlayOpacity = newOpacity;
        inputFrame = newInputFrame;
        outputFrame = newOutputFrame;
        repaint();
        return;
    }
    if (newInputFrame != inputFrame || newOutputFrame != outputFrame)
    {
        inputFrame = newInputFrame;
        outputFrame = newOutputFrame;
        repaint (needleArea());
    }
    for (int i = 0; i < 2; ++i)
    {
        // Because the comparison uses the same two-decimal text that drawReadout shows, changes
        // under 0.005 dB cause no repaint.
        const auto text = juce::String ((i == 0 ? inputReadout : outputReadout).ramp.getCurrentValue(), 2);
        if (text != shownReadout[i])
        {
            shownReadout[i] = text;
            repaint (readoutArea (i == 1));
        }
    }
    // The lamp is compared with its state at the start of this refresh, so switching it repaints
    // only its rectangle.
    if (lampOn != lampWasOn)
        repaint (lampArea());
}

float LevelMeter::currentOverlayOpacity() const
{
    // The overlay shows only in the modern theme, while the tape stages are in, the host is
    // playing and the input VU is at least -55 dB.
    if (theme != modern || link.value (Globals::TapeSW) == 1.0f || ! link.isPlaying() || inputVu < -55.0f)
        return 0.0f;
    // Scaled so an activity of 10 or more gives full opacity; an activity of 4 gives 0.4.
    return juce::jmin (1.0f, link.tapeDriveActivity() / 10.0f);
}

//==============================================================================
void LevelMeter::drawReadout (juce::Graphics& g, const Readout& r, bool output) const
{
    const float value = r.ramp.getCurrentValue();
    // The font scales with the meter, at 13 % of its height, and is narrowed to 80 % width.
    juce::Font font ((float) getHeight() * 0.13f, juce::Font::bold);
    font.setHorizontalScale (0.8f);
    g.setFont (font);
    // Values at or above -3 dB are drawn in dark red.
    g.setColour ((value >= -3.0f ? juce::Colours::darkred : juce::Colours::black).withAlpha (0.7f));
    g.drawText (juce::String (value, 2), readoutArea (output), juce::Justification::centred, false);
}

void LevelMeter::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();

    if (theme == modern && overlayOpacity > 0.0f)
    {
        g.setOpacity (overlayOpacity);
        overlayA.draw (g, getLocalBounds().toFloat());
        overlayB.draw (g, getLocalBounds().toFloat());
        g.setOpacity (1.0f);
    }

    const juce::Rectangle<float> lamp (0.83f * w, 0.13f * h, 0.1f * w, 0.1f * w);
    if (theme == classic)
    {
        // In the classic theme the unlit lamp is always drawn, with the lit image laid over it
        // when on; the modern theme shows only the legend while lit, with its height kept to the
        // picture's ratio.
        g.drawImage (lampUnlit, lamp);
        if (lampOn)
            g.drawImage (lampLit, lamp);
    }
    else if (lampOn)
    {
        g.drawImage (peakLegend, lamp.withHeight (lamp.getWidth() * (float) peakLegend.getHeight() / (float) peakLegend.getWidth()));
    }

    drawReadout (g, inputReadout, false);
    drawReadout (g, outputReadout, true);

    const juce::Rectangle<float> needles (0.17f * w, 0.3f * h, 0.7f * w, 0.58f * h);
    // Both strips draw into the same rectangle, the one needleArea repaints, each at the frame
    // refresh computed.
    inputStrip.draw (g, inputFrame, needles);
    outputStrip.draw (g, outputFrame, needles);
}

//==============================================================================
void LevelMeter::buttonClicked (juce::Button* button)
{
    if (button != &rawInputButton)
        return;
    const bool on = rawInputButton.getToggleState();
    // Stored as state + 1 in both places, matching what the constructor reads back.
    link.setExtra (on ? 2 : 1, Globals::pMeterRawInBtn);
    link.setOption (on ? 2 : 1, Globals::pMeterRawInBtn);
    link.setRawInputMetering (on);
    link.guiRefreshPending = true;
    if (partner != nullptr)
    {
        // dontSendNotification keeps the partner from handling the click again and storing the
        // option a second time.
        partner->rawInputButton.setToggleState (on, juce::dontSendNotification);
        partner->rawInputButton.repaint();
    }
}
