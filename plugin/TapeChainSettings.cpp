// How host parameters and tape-model settings become module settings.

#include "plugin/TapeChain.h"

#include "dsp/Decibels.h"

#include <cmath>

using namespace Globals;

namespace
{
// The stereo-width model value is divided by a power of the golden ratio: one step less for
// each "Stage Focus" position and three more with "Center" on.
constexpr float goldenRatioPowers[] = { 1.0f, 1.618034f, 2.618034042f, 4.236068106f, 6.854102244f, 11.09017051f };
} // namespace

void TapeChain::setParameter (Param p, float v, bool enabled)
{
    hostValues[(size_t) p] = v;

    switch (p)
    {
        case ModulationSW:
            for (auto* unit : { &wowFlutterSlow, &wowFlutterFast })
            {
                unit->bypassed = v == 0.0f;
                unit->update();
                unit->updateWaowFlutter();
            }
            break;

        case FlangeSW:
            // As a flanger the units blend half dry; as wow and flutter they are all wet.
            for (auto* unit : { &wowFlutterSlow, &wowFlutterFast })
            {
                unit->mix = v != 0.0f ? 0.5 : 1.0;
                unit->update();
            }
            break;

        case DlyIps:
        {
            // Echo time of the three tape speeds: 7.5, 15 and 30 ips.
            const int index = (int) v;
            echo->setDelayTime (index == 0 ? 0.25 : index == 1 ? 0.125 : index == 2 ? 0.0625 : 0.0);
            break;
        }

        // Feedback: 0-100 % reaches 17.5 % of the units' loop gain (0.7 x 0.25).
        case DlyFB:     echo->setFeedback (enabled ? v / 100.0 * 0.7 * 0.25 : 0.0); break;
        case DlyOffset:
        {
            const double offset = enabled ? v / 100.0 : 0.0;
            echo->setDelayOffset ((float) offset, (float) offset);
            break;
        }
        case DlyBlend:  echo->setMix ((float) (enabled ? v / 100.0 : 0.5)); break;
        case DlyLP:     echo->lowPassCutoff = enabled ? v : 21000.0f; break;
        case DlyHP:     echo->highPassCutoff = enabled ? v : 1.0f; break;

        case Input:  inputGain.target = dbToGain (v); break;
        case Output: outputGain.target = dbToGain (v); break;

        case HissLevel:
            hissAmount = enabled ? v : 0.0f;
            break;

        // The user shelves: -10..10 maps to -6..+6 dB (low) and -6.9..+6.9 dB (high).
        case LSGain:
            userLowShelf.setGain ((float) dbToGain (enabled ? (v + 10.0) * 12.0 / 20.0 - 6.0 : 0.0));
            break;
        case HSGain:
            userHighShelf.setGain ((float) dbToGain (enabled ? (v + 10.0) * 13.8 / 20.0 - 6.9 : 0.0));
            break;

        case LofiRange:
        {
            // Below 0 the low-pass corner falls from 5 kHz to 500 Hz; above 0 the high-pass
            // corner rises from 96 Hz to 1 kHz.
            const float r = enabled ? v : 0.0f;
            const float highPass = r >= 0.0f ? 904.0f * r / 10.0f + 96.0f : 95.0f;
            const float lowPass = r > 0.0f ? 5000.0f : (r + 10.0f) * 4500.0f / 10.0f + 500.0f;
            lofi.setCorners (highPass, lowPass);
            break;
        }

        case BiasLoSW:
            updateLowEnd();
            break;

        case BiasLoRange:
            // Each step of the control is 0.1 dB at 150 Hz and 0.15 dB at 80 Hz.
            lowBiasRange = enabled ? v : 0.0f;
            updateLowEnd();
            lowBiasShelf150.setGain ((float) dbToGain (lowBiasRange / 10.0));
            lowBiasShelf80.setGain ((float) dbToGain (1.5 * lowBiasRange / 10.0));
            break;

        case BiasHiRange:
            // 0.15 dB a step on both high shelves.
            highBiasRange = enabled ? v : 0.0f;
            highBiasShelf8k.setGain ((float) dbToGain (1.5 * highBiasRange / 10.0));
            highBiasShelf12k.setGain ((float) dbToGain (1.5 * highBiasRange / 10.0));
            break;

        case Wow:
            wowAmount = enabled ? v : 0.0f;
            wowFlutterFast.depthPercent = wowAmount;
            wowFlutterFast.updateWaowFlutter();
            break;

        case Flutter:
            flutterAmount = enabled ? v : 0.0f;
            wowFlutterFast.ratePercent = flutterAmount;
            wowFlutterFast.updateWaowFlutter();
            break;

        // Read by the stages as they run.
        case InfoDump: case Bypass: case Polarity: case StageFocus: case CenterSW: case DlySW:
        case HissDim: case ShelfPos: case LSSW: case HSSW: case IpsSW: case FormulaSW: case TapeSW:
        case LofiSW: case BiasHiSW: case ModMode: case NumParams:
            break;
    }
}

void TapeChain::setTapeSelection (int newTapeMode, int newFormulation, int newSpeed)
{
    tapeMode = newTapeMode;
    formulation = newFormulation;
    speed = newSpeed;
    tapeModel.requestReset();
    modelHighShelf.setGain (formulation == 0 && speed == 0 ? modelShelf900at15ips : 1.0f);
    applyTapeTrims();
}

void TapeChain::applyTapeTrims()
{
    // The trims jump: they only change together with the tape, under the dimming transition.
    const bool fast = speed == 1;
    const double pre = dbToGain (fast ? preTapeTrimDb30ips : preTapeTrimDb15ips);
    const double post = dbToGain (fast ? -preTapeTrimDb30ips : -preTapeTrimDb15ips);
    preTapeTrim.target = pre;
    preTapeTrim.previous = pre;
    postTapeTrim.target = post;
    postTapeTrim.previous = post;
    saturationDrive = saturationDriveDb (formulation == 1, fast);
}

float TapeChain::getModelParameter (int index) const noexcept
{
    return index >= 0 && index < numModelParams ? modelValues[(size_t) index] : 0.0f;
}

void TapeChain::setModelParameter (int index, float v)
{
    if (index < 0 || index >= numModelParams)
        return;

    if (index < wowDepth)
    {
        modelValues[(size_t) index] = v;
        bands[(size_t) (index / numBandParams)].parameterChanged (DynamicEqBand::operationForModelPosition (index % numBandParams), v);
        return;
    }

    if (index == stereoWidthDb)
    {
        const float focus = value (StageFocus);
        if (focus != 0.0f && focus != 1.0f && focus != 2.0f)
            return;
        const int exponent = (on (CenterSW) ? 5 : 2) - (int) focus;
        modelValues[(size_t) index] = v / goldenRatioPowers[exponent];
        return;
    }

    modelValues[(size_t) index] = v;
    switch (index)
    {
        case wowDepth:
        case flutterRate:
        {
            // The model's base depth and rate, scaled by the user's Wow and Flutter around the
            // reference of 10; in lo-fi a fresh random factor is drawn on every update.
            const bool lofiOn = on (LofiSW);
            const double seed = lofiOn ? getAnalogSeed (random) : 0.0;
            if (index == wowDepth)
                wowFlutterSlow.depthPercent = (float) WowFlutterUnit::modelDepthPercent (v, wowAmount, lofiOn, seed);
            else
                wowFlutterSlow.ratePercent = (float) WowFlutterUnit::modelRatePercent (v, flutterAmount, lofiOn, seed);
            wowFlutterSlow.updateWaowFlutter();
            break;
        }

        case crosstalkMode:
            crosstalk.setMode (v);
            break;

        case engineO2Amount:
        {
            // The high bias control drives the O2 stage harder when switched on.
            const float u = on (BiasHiSW) ? std::pow (10.0f, std::abs (highBiasRange) / 20.0f) : 1.0f;
            const float amount = juce::jlimit (0.001f, 100.0f, v / 100.0f * u);
            forEachEngine ([amount] (SaturationEngine& e) { e.parameterChanged (SaturationEngine::o2Amount, amount); });
            break;
        }

        case oomphOn:
        case oomphFrequency:
        case oomphLowBandDepth:
            updateLowEnd();
            break;

        case limiterThreshold: limiter.setThreshold (v); break;
        case limiterRelease:   limiter.setRelease (v); break;
        case mainSaturation:   forEachMainSaturator ([v] (MainSaturator& s) { s.update (v / 100.0f); }); break;

        default:
            break; // read by the stages
    }
}

void TapeChain::updateLowEnd()
{
    lowEnd.setShape (model (oomphOn) != 0.0f, model (oomphFrequency), model (oomphLowBandDepth),
                     on (BiasLoSW) ? lowBiasRange : 0.0f);
}

void TapeChain::updateStereoWidth()
{
    // Optionally wider as the limiter works: up to 2 dB of gain reduction adds up to 0.618 of
    // the width in dB again.
    double db = model (stereoWidthDb);
    if (model (stereoWidthFollowsLimiter) != 0.0f)
        db += juce::jlimit (0.0, 2.0, limiter.getGainReductionDb()) * (db / 1.618) * 0.5;
    width.setWidthDb (db);
}
