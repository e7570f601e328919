#include "dsp/GlidingIir.h"

#include <algorithm>
#include <cmath>

namespace
{
// Room for a third-order list, so biquad updates on the audio thread never allocate.
constexpr size_t reservedValues = 2 * GlidingIir::maxSmoothedOrder + 1;
} // namespace

IirCoefficients::IirCoefficients()
{
    values.reserve (reservedValues);
    values.assign ({ 1.0, 0.0, 0.0 });
}

IirCoefficients::IirCoefficients (std::initializer_list<double> normalised) : IirCoefficients()
{
    if (normalised.size() % 2 == 1)
        values.assign (normalised.begin(), normalised.end());
}

void IirCoefficients::assignImpl (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    const double a0inv = a0 == 0.0 ? 0.0 : 1.0 / a0;
    // Capacity for seven values is reserved at construction, so this resize does not allocate.
    values.resize (5);
    values[0] = b0 * a0inv;
    values[1] = b1 * a0inv;
    values[2] = b2 * a0inv;
    values[3] = a1 * a0inv;
    values[4] = a2 * a0inv;
}

void IirCoefficients::setToZero() noexcept
{
    std::fill (values.begin(), values.end(), 0.0);
}

//==============================================================================
GlidingIir::GlidingIir()
{
    state.reserve (maxSmoothedOrder);
    resizeStateFor (coefficients);
}

void GlidingIir::prepare (const juce::dsp::ProcessSpec& spec) noexcept
{
    for (auto& s : smoothers)
    {
        // The coefficients snap together (processGliding), never one by one: a narrow low
        // filter whose a1 lands while a2 still glides rings at every small retune.
        s.snapFactor = 0.0;
        s.prepare (spec);
        s.setCurrent (0.0);
    }
    smoothers[0].setCurrent (1.0);
    resetState();
}

void GlidingIir::snapToCoefficients() noexcept
{
    const auto order = coefficients.getFilterOrder();
    if (order > maxSmoothedOrder)
        return;
    const double* c = coefficients.getRawCoefficients();
    for (size_t i = 0; i <= order; ++i)
        smoothers[i].setCurrent (c[i]);
    for (size_t j = 0; j < order; ++j)
        smoothers[4 + j].setCurrent (c[order + 1 + j]);
}

void GlidingIir::resizeStateFor (const IirCoefficients& list)
{
    const auto order = list.getFilterOrder();
    if (state.size() != order)
        state.assign (order, 0.0);
}

void GlidingIir::setCoefficients (const IirCoefficients& newCoefficients)
{
    coefficients = newCoefficients;
    resizeStateFor (coefficients);
}

void GlidingIir::assignBiquad (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    coefficients.assignImpl (b0, b1, b2, a0, a1, a2);
    // state has capacity for three values, so this never allocates
    resizeStateFor (coefficients);
}

void GlidingIir::resetState() noexcept
{
    std::fill (state.begin(), state.end(), 0.0);
}

void GlidingIir::flushDenormals() noexcept
{
    for (auto& s : state)
        if (std::abs (s) < denormalThreshold)
            s = 0.0;
}

void GlidingIir::processInternal (const double* input, double* output, size_t numSamples, const IirCoefficients& list) noexcept
{
    const auto order = list.getFilterOrder();
    if (order != state.size())
    {
        // A list of another order has no state to run on: pass the audio through rather than read past it.
        jassertfalse;
        if (input != output)
            std::copy (input, input + numSamples, output);
        return;
    }

    const double* c = list.getRawCoefficients();

    // Once every coefficient has reached its target the glide is a no-op, so skip it.
    auto settled = [&]
    {
        for (size_t i = 0; i <= order; ++i)
            if (smoothers[i].getCurrentValue() != c[i])
                return false;
        for (size_t j = 0; j < order; ++j)
            if (smoothers[4 + j].getCurrentValue() != c[order + 1 + j])
                return false;
        return true;
    };

    switch (order)
    {
        case 1:
            settled() ? processSettled<1> (input, output, numSamples, c) : processGliding<1> (input, output, numSamples, c);
            break;
        case 2:
            settled() ? processSettled<2> (input, output, numSamples, c) : processGliding<2> (input, output, numSamples, c);
            break;
        case 3:
            settled() ? processSettled<3> (input, output, numSamples, c) : processGliding<3> (input, output, numSamples, c);
            break;
        default:
            processGeneric (input, output, numSamples, c);
            break;
    }

    flushDenormals();
}

template <size_t Order>
void GlidingIir::processGliding (const double* input, double* output, size_t numSamples, const double* c) noexcept
{
    for (size_t i = 0; i <= Order; ++i)
        smoothers[i].setTarget (c[i]);
    for (size_t j = 0; j < Order; ++j)
        smoothers[4 + j].setTarget (c[Order + 1 + j]);

    double s[Order];
    std::copy (state.begin(), state.end(), s);

    for (size_t n = 0; n < numSamples; ++n)
    {
        double b[Order + 1], a[Order];
        bool allClose = true;
        for (size_t i = 0; i <= Order; ++i)
        {
            b[i] = smoothers[i].step();
            allClose = allClose && std::abs (c[i] - b[i]) < snapDistance;
        }
        for (size_t j = 0; j < Order; ++j)
        {
            a[j] = smoothers[4 + j].step();
            allClose = allClose && std::abs (c[Order + 1 + j] - a[j]) < snapDistance;
        }
        if (allClose)
        {
            for (size_t i = 0; i <= Order; ++i)
                smoothers[i].snapToTarget();
            for (size_t j = 0; j < Order; ++j)
                smoothers[4 + j].snapToTarget();
        }

        const double x = input[n];
        const double y = b[0] * x + s[0];
        for (size_t i = 0; i + 1 < Order; ++i)
            s[i] = b[i + 1] * x - a[i] * y + s[i + 1];
        s[Order - 1] = b[Order] * x - a[Order - 1] * y;
        output[n] = bypass ? x : y;
    }

    std::copy (s, s + Order, state.begin());
}

template <size_t Order>
void GlidingIir::processSettled (const double* input, double* output, size_t numSamples, const double* c) noexcept
{
    double b[Order + 1], a[Order], s[Order];
    std::copy (c, c + Order + 1, b);
    std::copy (c + Order + 1, c + 2 * Order + 1, a);
    std::copy (state.begin(), state.end(), s);

    for (size_t n = 0; n < numSamples; ++n)
    {
        const double x = input[n];
        const double y = b[0] * x + s[0];
        for (size_t i = 0; i + 1 < Order; ++i)
            s[i] = b[i + 1] * x - a[i] * y + s[i + 1];
        s[Order - 1] = b[Order] * x - a[Order - 1] * y;
        output[n] = bypass ? x : y;
    }

    std::copy (s, s + Order, state.begin());
}

void GlidingIir::processGeneric (const double* input, double* output, size_t numSamples, const double* c) noexcept
{
    const size_t order = state.size();
    const double* a = c + order + 1;

    for (size_t n = 0; n < numSamples; ++n)
    {
        const double x = input[n];
        if (order == 0)
        {
            output[n] = bypass ? x : c[0] * x;
            continue;
        }

        const double y = c[0] * x + state[0];
        for (size_t i = 0; i + 1 < order; ++i)
            state[i] = c[i + 1] * x - a[i] * y + state[i + 1];
        state[order - 1] = c[order] * x - a[order - 1] * y;
        output[n] = bypass ? x : y;
    }
}

