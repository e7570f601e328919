#pragma once

#include "dsp/primitives/Filter.h"
#include "dsp/primitives/ExponentialGlide.h"
#include "dsp/primitives/Lanes.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <limits>

namespace stk
{
// Delay line with linear interpolation between neighbouring samples. With smoothing on, each tick
// glides the delay toward the last requested value instead of jumping.
class InterpolatingDelay : public Filter
{
public:
    InterpolatingDelay (Stk& context, double delay = 0.0, unsigned long maxDelay = 4095);

    // Grows the line (clearing it); a value below the current length changes nothing.
    void setMaximumDelay (unsigned long delay);
    unsigned long getMaximumDelay() const noexcept { return static_cast<unsigned long> (inputs.size()) - 1; }
    unsigned long getBufferLength() const noexcept { return static_cast<unsigned long> (inputs.size()); }

    // With smoothing on this only moves the target, so it may be called from a parameter thread.
    void setDelay (double delay)
    {
        targetDelay = delay;
        if (! smoothing)
            calculateNewDelay (delay);
    }

    double getDelay() const noexcept { return currentDelay; }

    // Moves the read position at once; out-of-range values are clamped with a recorded warning.
    void calculateNewDelay (double delay);

    // Prepares the delay glide for the given rate and switches it on.
    void prepareDelaySmoother (const juce::dsp::ProcessSpec& newSpec, double glideAmount);

    void clear() override;

    double tick (double input)
    {
        if (smoothing)
        {
            delaySmoother.setTarget (targetDelay);
            calculateNewDelay (delaySmoother.step());
        }

        inputs[inPoint++] = input * gain;
        written = true;
        if (inPoint == inputs.size())
            inPoint = 0;

        lastFrame[0] = nextOut();
        doNextOut = true;

        if (++outPoint == inputs.size())
            outPoint = 0;

        return lastFrame[0];
    }

    StkFrames& tick (StkFrames& frames, unsigned int channel = 0) override;

    // The line's moving parts copied into a value a loop keeps in locals: held behind the
    // object, they would be reloaded after every store into the line or into the caller's
    // samples. Ticks give the bits of the object's own; finish() hands the state back.
    class Run
    {
    public:
        explicit Run (InterpolatingDelay& d) noexcept
            : owner (d), data (d.inputs.getData()), length (d.inputs.size()), inPoint (d.inPoint),
              outPoint (d.outPoint), gain (d.gain), currentDelay (d.currentDelay), alpha (d.alpha), omAlpha (d.omAlpha),
              glide (d.delaySmoother), target (d.targetDelay)
        {
        }

        // tick (input) on a line gliding towards its last set delay.
        double tickGliding (double input) noexcept
        {
            glideReadPosition();
            return advance (&data, input);
        }

        // The glide's step towards the last set delay, then the read position it gives. A glide
        // sitting on its target steps to the same value again; for a whole number of samples
        // the position arithmetic is exact, so the position advance() moved on to is the one it
        // would give, and is kept.
        void glideReadPosition() noexcept
        {
            jassert (owner.smoothing);
            if (glide.current == target && target == heldWholeDelay)
                return;
            glide.setTarget (target);
            const double delay = glide.step();
            moveReadPosition (delay);
            const bool inRange = ! (delay + 1.0 > static_cast<double> (length)) && delay >= 0.0;
            heldWholeDelay = inRange && glide.current == target && delay == std::floor (delay)
                                 ? delay
                                 : std::numeric_limits<double>::quiet_NaN();
        }

        // Moves the read position as setDelay does on a line without smoothing.
        void moveReadPosition (double delay) noexcept
        {
            if (delay + 1.0 > static_cast<double> (length) || ! (delay >= 0.0))
            {
                // Out of range: the object clamps and reports.
                owner.inPoint = inPoint;
                owner.calculateNewDelay (delay);
                currentDelay = owner.currentDelay;
                alpha = owner.alpha;
                omAlpha = owner.omAlpha;
                outPoint = owner.outPoint;
                return;
            }
            currentDelay = delay;
            double readPosition = static_cast<double> (inPoint) - delay;
            while (readPosition < 0.0)
                readPosition += static_cast<double> (length);
            const double whole = std::floor (readPosition);
            alpha = readPosition - whole;
            omAlpha = 1.0 - alpha;
            auto index = static_cast<std::size_t> (whole);
            if (index >= length)
                index -= length;
            outPoint = index;
        }

        // Writes each lane's input into its line, reads each line at this run's read position
        // and moves on. Other lines must hold this one's length and positions (inStepWith).
        template <typename V>
        V advance (double* const* lines, V input) noexcept
        {
            const std::size_t next = outPoint + 1 < length ? outPoint + 1 : 0;
            V now {}, after {};
            for (int k = 0; k < lanes::count<V>; ++k)
            {
                // A read of the slot just written takes the value from the register: a load
                // right behind a store to the same place stalls until the store has resolved.
                const double written = lanes::get (input, k) * gain;
                const double atOut = lines[k][outPoint], atNext = lines[k][next];
                lines[k][inPoint] = written;
                lanes::set (now, k, outPoint == inPoint ? written : atOut);
                lanes::set (after, k, next == inPoint ? written : atNext);
            }
            const V output = now * omAlpha + after * alpha;
            if (++inPoint == length)
                inPoint = 0;
            outPoint = next;
            ticked = true;
            last = lanes::get (output, 0);
            return output;
        }

        // Where the next advance() writes and reads, for callers that split the write from the
        // read: with a delay of at least a run's length plus two, the reads of a run only see
        // what was written before it, so a run's reads may all come before its writes.
        struct Tap
        {
            std::size_t write, read, next;
            double alpha, omAlpha;
        };
        Tap nextTap() const noexcept { return { inPoint, outPoint, outPoint + 1 < length ? outPoint + 1 : 0, alpha, omAlpha }; }

        // Moves on as advance() does, without touching the lines.
        void skip() noexcept
        {
            outPoint = outPoint + 1 < length ? outPoint + 1 : 0;
            if (++inPoint == length)
                inPoint = 0;
            ticked = true;
        }

        template <typename V>
        static V readAt (double* const* lines, const Tap& tap) noexcept
        {
            V now {}, after {};
            for (int k = 0; k < lanes::count<V>; ++k)
            {
                lanes::set (now, k, lines[k][tap.read]);
                lanes::set (after, k, lines[k][tap.next]);
            }
            return now * tap.omAlpha + after * tap.alpha;
        }

        template <typename V>
        void writeAt (double* const* lines, const Tap& tap, V input) const noexcept
        {
            for (int k = 0; k < lanes::count<V>; ++k)
                lines[k][tap.write] = lanes::get (input, k) * gain;
        }

        double* getData() const noexcept { return data; }

        bool inStepWith (const InterpolatingDelay& other) const noexcept
        {
            return other.inputs.size() == length && other.inPoint == inPoint && other.outPoint == outPoint
                   && other.gain == gain && other.currentDelay == currentDelay && other.alpha == alpha;
        }

        // inStepWith, and gliding the same way towards the same delay.
        bool glidesInStepWith (const InterpolatingDelay& other) const noexcept
        {
            const auto& g = other.delaySmoother;
            return inStepWith (other) && other.smoothing == owner.smoothing && other.targetDelay == target
                   && g.current == glide.current && g.coefficient == glide.coefficient
                   && g.minGlideAmount == glide.minGlideAmount && g.snapFactor == glide.snapFactor;
        }

        void finish() noexcept { finishAlongside (owner, last); }

        // Hands this run's positions to a line that moved in step with it, with its own last output.
        void finishAlongside (InterpolatingDelay& line, double lastOutput) const noexcept
        {
            if (! ticked)
                return;
            line.inPoint = inPoint;
            line.outPoint = outPoint;
            line.currentDelay = currentDelay;
            line.alpha = alpha;
            line.omAlpha = omAlpha;
            line.delaySmoother = glide;
            line.nextOutput = line.lastFrame[0] = lastOutput;
            line.doNextOut = true;
            line.written = true;
        }

    private:
        InterpolatingDelay& owner;
        double* data;
        std::size_t length, inPoint, outPoint;
        double gain, currentDelay, alpha, omAlpha;
        ExponentialGlide glide;
        double target;
        double last = 0.0;
        double heldWholeDelay = std::numeric_limits<double>::quiet_NaN();
        bool ticked = false;
    };

    juce::dsp::ProcessSpec spec { 44100.0, 256, 1 };
    ExponentialGlide delaySmoother;
    bool smoothing = false;
    double targetDelay { 0.0 };

private:
    double nextOut() noexcept
    {
        if (doNextOut)
        {
            const std::size_t next = outPoint + 1 < inputs.size() ? outPoint + 1 : 0;
            nextOutput = inputs[outPoint] * omAlpha + inputs[next] * alpha;
            doNextOut = false;
        }
        return nextOutput;
    }

    std::size_t inPoint = 0;
    std::size_t outPoint = 0;
    double currentDelay = 0.0;
    double alpha = 0.0;
    double omAlpha = 1.0;
    double nextOutput = 0.0;
    bool doNextOut = true;
    bool written = false; // since the line was last cleared
};
} // namespace stk
