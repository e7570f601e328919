/*
 * Draws the analysis as one image. Above, a grid of frequency-response panels, one per distinct
 * tape combination, with one curve per reference level. Below, distortion and output level are
 * plotted against drive, side by side. drawPlot draws every panel from two Axis objects, which map
 * values to the 0..1 range, and a list of Series. A non-finite y value breaks a curve, and dashed
 * series act as markers that stay out of the legend. The builder functions derive each axis range
 * from the result, so the response panels share one gain scale.
 */
#include "cli/Analyze.h"

#include "plugin/Globals.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

// The analysis picture, drawn with the framework's own graphics.
namespace k340cli
{
namespace
{
struct Axis
{
    double lo = 0.0, hi = 1.0;
    bool logarithmic = false;
    std::vector<double> ticks;
    std::function<juce::String (double)> format;
    juce::String label;

    double toUnit (double v) const
    {
        // Values at or below zero are raised to lo·1e-3 before the logarithm, so they fall just
        // below the axis instead of producing NaN.
        if (logarithmic)
            return (std::log10 (juce::jmax (v, lo * 1e-3)) - std::log10 (lo)) / (std::log10 (hi) - std::log10 (lo));
        // The axis builders in this file always produce hi greater than lo.
        return (v - lo) / (hi - lo);
    }
};

struct Series
{
    juce::String label;
    juce::Colour colour;
    std::vector<std::pair<double, double>> points;
    // Dashed series are drawn 1.5 px thick with 6 px dashes and 4 px gaps.
    bool dashed = false; // a marker: drawn thin and dashed, left out of the legend
};

// Response curves are coloured by reference-level index, and THD and output curves by combination
// index.
const juce::Colour levelColours[4] { juce::Colour (0xff1f6fb4), juce::Colour (0xff2a9d3a), juce::Colour (0xffef7f0e), juce::Colour (0xffd02828) };
const juce::Colour tapeColours[4] { juce::Colour (0xff6a3d9a), juce::Colour (0xff1b9e9e), juce::Colour (0xffb15928), juce::Colour (0xff444444) };

// Draws one panel in this order: title, white plot area, grid with tick labels, frame, axis
// labels, curves clipped to the plot area, legend. Margins of 76 px on the left and 44 px at the
// bottom leave room for the tick text.
void drawPlot (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title, const Axis& x, const Axis& y,
               const std::vector<Series>& series)
{
    const juce::Font titleFont (17.0f, juce::Font::bold), labelFont (14.0f), tickFont (12.0f);

    g.setColour (juce::Colours::black);
    g.setFont (titleFont);
    g.drawText (title, area.removeFromTop (26), juce::Justification::centred);

    auto plot = area.withTrimmedLeft (76).withTrimmedBottom (44).withTrimmedRight (14).withTrimmedTop (4);
    const auto px = [&] (double v) { return (float) plot.getX() + (float) (x.toUnit (v) * plot.getWidth()); };
    // Pixel y is inverted because screen y grows downward.
    const auto py = [&] (double v) { return (float) plot.getBottom() - (float) (y.toUnit (v) * plot.getHeight()); };

    g.setColour (juce::Colours::white);
    g.fillRect (plot);

    g.setFont (tickFont);
    for (double t : x.ticks)
    {
        const float xp = px (t);
        g.setColour (juce::Colour (0xffdddddd));
        g.drawVerticalLine ((int) std::round (xp), (float) plot.getY(), (float) plot.getBottom());
        g.setColour (juce::Colours::black);
        g.drawText (x.format (t), juce::Rectangle<float> (xp - 30.0f, (float) plot.getBottom() + 3.0f, 60.0f, 16.0f),
                    juce::Justification::centredTop);
    }
    for (double t : y.ticks)
    {
        const float yp = py (t);
        g.setColour (juce::Colour (0xffdddddd));
        g.drawHorizontalLine ((int) std::round (yp), (float) plot.getX(), (float) plot.getRight());
        g.setColour (juce::Colours::black);
        g.drawText (y.format (t), juce::Rectangle<float> ((float) plot.getX() - 66.0f, yp - 8.0f, 62.0f, 16.0f),
                    juce::Justification::centredRight);
    }
    g.setColour (juce::Colour (0xff555555));
    g.drawRect (plot, 1);

    g.setFont (labelFont);
    g.setColour (juce::Colours::black);
    g.drawText (x.label, juce::Rectangle<int> (plot.getX(), plot.getBottom() + 22, plot.getWidth(), 18),
                juce::Justification::centred);
    {
        juce::Graphics::ScopedSaveState state (g);
        const auto centre = juce::Point<float> ((float) area.getX() + 11.0f, (float) plot.getCentreY());
        // Rotates a quarter-turn counter-clockwise about a point near the left edge, so the y
        // label reads upward.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centre.x, centre.y));
        g.drawText (y.label, juce::Rectangle<float> (centre.x - 150.0f, centre.y - 9.0f, 300.0f, 18.0f),
                    juce::Justification::centred);
    }

    {
        juce::Graphics::ScopedSaveState state (g);
        // Clipping handles x values outside the axis; y is clamped instead.
        g.reduceClipRegion (plot);
        for (const auto& s : series)
        {
            juce::Path path;
            bool started = false;
            for (const auto& [xv, yv] : s.points)
            {
                // A NaN or infinite value ends the current subpath, leaving a gap.
                if (! std::isfinite (yv))
                {
                    started = false;
                    continue;
                }
                // Out-of-range values are pinned to the edge rather than being cut away.
                const auto yClamped = juce::jlimit (y.lo, y.hi, yv);
                if (started)
                    path.lineTo (px (xv), py (yClamped));
                else
                    path.startNewSubPath (px (xv), py (yClamped));
                started = true;
            }
            g.setColour (s.colour);
            if (s.dashed)
            {
                juce::Path dashedPath;
                const float dashes[] { 6.0f, 4.0f };
                juce::PathStrokeType (1.5f).createDashedStroke (dashedPath, path, dashes, 2);
                g.fillPath (dashedPath);
            }
            else
            {
                g.strokePath (path, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            }
        }
    }

    // Legend in whichever corner covers the fewest points.
    std::vector<const Series*> listed;
    for (const auto& s : series)
        if (! s.dashed)
            listed.push_back (&s);
    int widest = 0;
    for (const auto* s : listed)
        widest = juce::jmax (widest, labelFont.getStringWidth (s->label));
    // The legend box fits the widest label plus 44 px for the colour bar and padding, and is 20 px
    // per row plus 8 px.
    const int w = widest + 44, h = 20 * (int) listed.size() + 8;
    // The corners are top-right, bottom-right, bottom-left and top-left. Only a strictly lower
    // count replaces the current pick, so top-right wins ties.
    const juce::Rectangle<int> corners[4] {
        { plot.getRight() - w - 8, plot.getY() + 8, w, h },
        { plot.getRight() - w - 8, plot.getBottom() - h - 8, w, h },
        { plot.getX() + 8, plot.getBottom() - h - 8, w, h },
        { plot.getX() + 8, plot.getY() + 8, w, h },
    };
    auto covered = [&] (const juce::Rectangle<int>& r)
    {
        int count = 0;
        // Counts the points of every series, dashed markers included.
        for (const auto& s : series)
            for (const auto& [xv, yv] : s.points)
                if (std::isfinite (yv) && r.toFloat().contains (px (xv), py (juce::jlimit (y.lo, y.hi, yv))))
                    ++count;
        return count;
    };
    auto legend = corners[0];
    int best = covered (legend);
    for (const auto& c : corners)
        if (const int n = covered (c); n < best)
        {
            best = n;
            legend = c;
        }

    g.setColour (juce::Colours::white.withAlpha (0.92f));
    g.fillRect (legend);
    g.setColour (juce::Colour (0xff999999));
    g.drawRect (legend, 1);
    for (size_t i = 0; i < listed.size(); ++i)
    {
        const int rowY = legend.getY() + 4 + 20 * (int) i;
        g.setColour (listed[i]->colour);
        g.fillRect (legend.getX() + 8, rowY + 8, 24, 3);
        g.setColour (juce::Colours::black);
        g.drawText (listed[i]->label, legend.getX() + 38, rowY, widest + 4, 20, juce::Justification::centredLeft);
    }
}

juce::String hzText (double f)
{
    // 1000 gives "1k", 1500 gives "1.5k", 20000 gives "20k" and 500 gives "500".
    return f >= 1000.0 ? juce::String (f / 1000.0, f >= 10000.0 || std::fmod (f, 1000.0) == 0.0 ? 0 : 1) + "k"
                       : juce::String ((int) f);
}

Axis frequencyAxis()
{
    Axis a;
    a.lo = lowestFrequency;
    a.hi = highestFrequency;
    a.logarithmic = true;
    a.ticks = { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 };
    a.format = hzText;
    a.label = "Frequency (Hz)";
    return a;
}

// A shared gain range, so panels compare at a glance.
Axis gainAxis (const AnalysisResult& result)
{
    // Starting at 0 keeps 0 dB inside the range. Bounds are rounded out to 2 dB, and the range is
    // widened by 2 dB on each side until it spans at least 8 dB. Gains from -3.1 to +1.2 give
    // -4..2, then -6..4.
    double lo = 0.0, hi = 0.0;
    for (const auto& c : result.responses)
        for (double v : c.gainsDb)
            if (std::isfinite (v))
            {
                lo = std::min (lo, v);
                hi = std::max (hi, v);
            }
    Axis a;
    a.lo = std::floor (lo / 2.0) * 2.0;
    a.hi = std::ceil (hi / 2.0) * 2.0;
    while (a.hi - a.lo < 8.0)
    {
        a.hi += 2.0;
        a.lo -= 2.0;
    }
    // Ticks every 1 dB up to 16 dB of span, every 2 dB up to 30 dB, then every 5 dB.
    const double step = a.hi - a.lo > 30.0 ? 5.0 : (a.hi - a.lo > 16.0 ? 2.0 : 1.0);
    for (double t = std::ceil (a.lo / step) * step; t <= a.hi + 1e-9; t += step)
        a.ticks.push_back (t);
    a.format = [] (double v) { return juce::String (v, 0) + " dB"; };
    a.label = "Gain (dB)";
    return a;
}

Axis thdAxis (const AnalysisResult& result)
{
    // Only positive finite THD counts; with none, the range falls back to 0.001..1 %.
    double lo = 1e9, hi = 0.0;
    for (const auto& c : result.thd)
        for (double v : c.thdPercent)
            if (v > 0.0 && std::isfinite (v))
            {
                lo = std::min (lo, v);
                hi = std::max (hi, v);
            }
    if (hi <= 0.0)
    {
        lo = 0.001;
        hi = 1.0;
    }
    Axis a;
    a.logarithmic = true;
    // Bounds are rounded out to whole decades, with lo never below 1e-5, and the axis spans at
    // least two decades. Values from 0.02 to 5 % give 0.01..10. The 1e-9 moves an exact power of
    // ten up a decade.
    a.lo = std::pow (10.0, std::floor (std::log10 (juce::jmax (lo, 1e-5))));
    a.hi = std::pow (10.0, std::ceil (std::log10 (hi) + 1e-9));
    if (a.hi / a.lo < 100.0)
        a.lo = a.hi / 100.0;
    for (double t = a.lo; t <= a.hi * 1.0001; t *= 10.0)
        a.ticks.push_back (t);
    // Below 1 %, enough decimals for the leading digit, at most 5 (0.01 gives "0.01 %"); from 1 %
    // up, none.
    a.format = [] (double v) { return juce::String (v, v < 1.0 ? juce::jmin (5, (int) std::ceil (-std::log10 (v))) : 0) + " %"; };
    a.label = "THD (%)";
    return a;
}

// A decibel axis in 5 dB steps over the finite values the picker hands out for each curve,
// with extraTop dB of room above the highest.
template <typename Values>
Axis decibelAxis (const AnalysisResult& result, Values&& valuesOf, double extraTop)
{
    Axis a;
    a.lo = 1e9;
    a.hi = -1e9;
    for (const auto& c : result.thd)
        for (double v : valuesOf (c))
            if (std::isfinite (v))
            {
                a.lo = std::min (a.lo, v);
                a.hi = std::max (a.hi, v);
            }
    // With no finite values, or only a single one, the range falls back to -40..6 dB.
    if (a.lo >= a.hi)
    {
        a.lo = -40.0;
        a.hi = 6.0;
    }
    // Rounded out to 5 dB; drive levels from -40 to 18 give -40..20 with ticks every 5 dB.
    a.lo = std::floor (a.lo / 5.0) * 5.0;
    a.hi = std::ceil (a.hi / 5.0) * 5.0 + extraTop;
    for (double t = a.lo; t <= a.hi + 1e-9; t += 5.0)
        a.ticks.push_back (t);
    return a;
}

Axis levelAxis (const AnalysisResult& result)
{
    // The picker returns a reference, so the drive vector is not copied.
    auto a = decibelAxis (result, [] (const auto& c) -> const auto& { return c.inputDbfs; }, 0.0);
    a.format = [] (double v) { return juce::String ((int) v); };
    a.label = "Drive (dB): peak of a 1 kHz sine in dBFS, then Input above 0";
    return a;
}

Axis outputAxis (const AnalysisResult& result)
{
    // 5 dB of headroom above the highest output level.
    auto a = decibelAxis (result, [] (const auto& c) -> const auto& { return c.outputDbfs; }, 5.0);
    a.format = [] (double v) { return juce::String ((int) v) + " dB"; };
    a.label = "Output (dBFS, peak of the 1 kHz fundamental)";
    return a;
}
} // namespace

juce::Image drawAnalysis (const AnalysisResult& result)
{
    std::vector<TapeSetting> tapes;
    // Distinct combinations in the order their first response appears.
    for (const auto& c : result.responses)
        if (std::none_of (tapes.begin(), tapes.end(), [&] (const TapeSetting& t) { return t.formula == c.tape.formula && t.ips == c.tape.ips; }))
            tapes.push_back (c.tape);

    const int width = 1600, titleHeight = 56, panelHeight = 470;
    // One combination fills the full width; two or more use two columns.
    const int columns = juce::jlimit (1, 2, (int) tapes.size());
    const int rows = juce::jmax (1, ((int) tapes.size() + columns - 1) / columns);
    // Response rows plus one more row for the THD and output plots: four combinations give 56 +
    // 2·470 + 470 + 10 = 1476 px.
    const int height = titleHeight + rows * panelHeight + panelHeight + 10;

    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xfff4f4f2));
    g.setColour (juce::Colours::black);
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    g.drawText (juce::String (Globals::ProjectName) + ": frequency response at the tape model's reference levels",
                juce::Rectangle<int> (0, 8, width, 28), juce::Justification::centred);
    g.setFont (juce::Font (14.0f));
    g.drawText ("Pink noise fed so the model sits at each reference level (0 VU is the model's own); modulation, hiss and echo off; "
                    + juce::String (result.sampleRate / 1000.0, 1) + " kHz",
                juce::Rectangle<int> (0, 34, width, 18), juce::Justification::centred);

    const auto xAxis = frequencyAxis();
    const auto yAxis = gainAxis (result);
    // Two columns give panels (1600 - 20) / 2 = 790 px wide, each drawn 10 px narrower.
    const int panelWidth = (width - 20) / columns;
    for (size_t t = 0; t < tapes.size(); ++t)
    {
        std::vector<Series> series;
        for (const auto& c : result.responses)
        {
            if (c.tape.formula != tapes[t].formula || c.tape.ips != tapes[t].ips)
                continue;
            const int index = (int) (std::find (std::begin (referenceLevelsVu), std::end (referenceLevelsVu), c.levelVu) - std::begin (referenceLevelsVu));
            // A level not found in referenceLevelsVu gives index 4, which & 3 folds back into the
            // colour table.
            Series s { levelText (c.levelVu) + " (" + juce::String (c.inputRmsDbfs, 1) + " dBFS RMS in)", levelColours[index & 3], {} };
            for (size_t i = 0; i < c.frequencies.size() && i < c.gainsDb.size(); ++i)
                s.points.emplace_back (c.frequencies[i], c.gainsDb[i]);
            series.push_back (std::move (s));
        }
        const int col = (int) t % columns, row = (int) t / columns;
        const juce::Rectangle<int> area (10 + col * panelWidth, titleHeight + row * panelHeight, panelWidth - 10, panelHeight - 12);
        drawPlot (g, area, tapeTitle (tapes[t]), xAxis, yAxis, series);
    }

    // Distortion and output against drive, with each tape's 0 VU (dashed, in its colour) and the
    // 3 % that marks the tape's maximum output level.
    const auto driveAxis = levelAxis (result);
    const auto distortionAxis = thdAxis (result);
    const auto levelOut = outputAxis (result);
    std::vector<Series> thdSeries, outputSeries;
    for (size_t i = 0; i < result.thd.size(); ++i)
    {
        const auto& c = result.thd[i];
        Series s { tapeTitle (c.tape), tapeColours[i & 3], {} };
        // Copies the label and colour before any points are added, so both plots share the same
        // legend entry.
        Series o = s;
        for (size_t k = 0; k < c.inputDbfs.size() && k < c.thdPercent.size(); ++k)
            s.points.emplace_back (c.inputDbfs[k], c.thdPercent[k] > 0.0 ? c.thdPercent[k] : std::numeric_limits<double>::quiet_NaN());
        for (size_t k = 0; k < c.inputDbfs.size() && k < c.outputDbfs.size(); ++k)
            o.points.emplace_back (c.inputDbfs[k], c.outputDbfs[k]);
        thdSeries.push_back (std::move (s));
        outputSeries.push_back (std::move (o));
        if (std::isfinite (c.zeroVuDrive))
        {
            // Vertical dashed line at the 0 VU drive, spanning each plot's full height.
            thdSeries.push_back ({ {}, tapeColours[i & 3], { { c.zeroVuDrive, distortionAxis.lo }, { c.zeroVuDrive, distortionAxis.hi } }, true });
            outputSeries.push_back ({ {}, tapeColours[i & 3], { { c.zeroVuDrive, levelOut.lo }, { c.zeroVuDrive, levelOut.hi } }, true });
        }
    }
    // Horizontal dashed line at 3 % across the full drive range.
    thdSeries.push_back ({ {}, juce::Colour (0xff888888), { { driveAxis.lo, 3.0 }, { driveAxis.hi, 3.0 } }, true });

    // The bottom row is split into two halves of (1600 - 30) / 2 = 785 px, with 10 px margins.
    const int halfWidth = (width - 30) / 2;
    const juce::Rectangle<int> thdArea (10, titleHeight + rows * panelHeight, halfWidth, panelHeight - 12);
    const juce::Rectangle<int> outputArea (20 + halfWidth, titleHeight + rows * panelHeight, halfWidth, panelHeight - 12);
    drawPlot (g, thdArea, "Distortion of a 1 kHz tone (harmonics 2 to 10; dashed: 0 VU, 3 %)", driveAxis, distortionAxis, thdSeries);
    drawPlot (g, outputArea, "Output of the 1 kHz tone against drive", driveAxis, levelOut, outputSeries);
    return image;
}
} // namespace k340cli
