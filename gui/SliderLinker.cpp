/*
 * Couples two sliders so that moving one moves the other by the same amount, in the same or the
 * opposite direction. Each move is measured from a reference value, taken at a Shift mouse press,
 * when linking is switched, or when the Shift/Alt combination changes mid-drag. The other slider
 * is then set to its own reference plus or minus that difference. Linking applies while linkOn is
 * set or Shift is held, and is suspended while presetLoading is true.
 */
#include "gui/SliderLinker.h"

#include "gui/ProcessorLink.h"

namespace
{
// Shift alone moves the pair opposite; Shift with Alt moves it in parallel.
bool isShiftOnly (juce::ModifierKeys m) { return m.isShiftDown() && ! m.isAltDown() && ! m.isCommandDown(); }
// Holding Command cancels either combination.
bool isShiftAlt (juce::ModifierKeys m)  { return m.isShiftDown() && m.isAltDown() && ! m.isCommandDown(); }
} // namespace

SliderLinker::SliderLinker (ProcessorLink& l, juce::Slider& a, juce::Slider& b, bool isOpposite, bool isBothWays)
    : link (l), first (a), second (b), opposite (isOpposite), bothWays (isBothWays)
{
    first.addListener (this);
    second.addListener (this);
    first.addMouseListener (this, false);
    second.addMouseListener (this, false);
}

SliderLinker::~SliderLinker()
{
    first.removeListener (this);
    second.removeListener (this);
    first.removeMouseListener (this);
    second.removeMouseListener (this);
}

void SliderLinker::takeReferences()
{
    firstReference = (float) first.getValue();
    secondReference = (float) second.getValue();
}

// Switching the link retakes both references, so the next move is measured from the current
// positions.
void SliderLinker::enableLink (bool on)
{
    linkOn = on;
    takeReferences();
}

void SliderLinker::mouseDown (const juce::MouseEvent& e)
{
    // A Shift press without Command starts a new drag from the sliders' current values.
    if (e.mods.isShiftDown() && (isShiftOnly (e.mods) || isShiftAlt (e.mods)))
        takeReferences();
}

void SliderLinker::sliderValueChanged (juce::Slider* slider)
{
    // A preset sets both knobs itself.
    if (link.presetLoading.load())
        return;

    const auto mods = modifiers();
    const bool shiftOnly = isShiftOnly (mods), shiftAlt = isShiftAlt (mods);
    if (shiftOnly != lastShiftOnly || shiftAlt != lastShiftAlt)
        takeReferences();   // the knob under the mouse keeps its place, the other follows from here
    lastShiftOnly = shiftOnly;
    lastShiftAlt = shiftAlt;

    if (! (shiftOnly || shiftAlt || linkOn))
        return;

    const bool isFirst = slider == &first;
    // When bothWays is false only the first slider drives; moving the second moves it alone.
    if (! isFirst && ! bothWays)
        return;
    // Example: with references 0.4 and 0.6, moving the first to 0.5 gives a delta of 0.1. Opposite
    // mode sets the second to 0.5, and parallel mode sets it to 0.7.
    const float delta = (float) slider->getValue() - (isFirst ? firstReference : secondReference);
    // Shift alone always moves the pair opposite and Shift with Alt always moves it in parallel;
    // without modifiers the opposite flag decides.
    const bool moveOpposite = shiftOnly || (opposite && ! shiftAlt);
    const float sign = moveOpposite ? -1.0f : 1.0f;
    // The follower is set with a synchronous notification, so its listeners, this one included,
    // run before this call returns.
    if (isFirst)
        second.setValue (secondReference + sign * delta, juce::sendNotificationSync);
    else
        first.setValue (firstReference + sign * delta, juce::sendNotificationSync);
}
