/*
 * Forwards each panel request to the processor, translating the panels' channel numbers into the
 * processor's meter indices and folding a mono bus onto the left meters.
 */
#include "gui/ProcessorLink.h"

#include "plugin/PluginProcessor.h"

ProcessorLink::ProcessorLink (PluginProcessor& p)
    : guiRefreshPending (p.guiRefreshPending), presetLoading (p.presetLoading), guiBaseHeight (p.guiBaseHeight), processor (p)
{
}

juce::AudioProcessor& ProcessorLink::audioProcessor() noexcept { return processor; }
juce::AudioProcessorValueTreeState& ProcessorLink::valueTreeState() noexcept { return processor.getValueTreeState(); }

float ProcessorLink::value (Globals::Param p) const noexcept { return processor.getCachedValue (p); }
bool ProcessorLink::isPlaying() const noexcept { return processor.isPlaying(); }
int ProcessorLink::mainBusChannels() const noexcept { return processor.getMainBusNumInputChannels(); }

// The processor numbers its meters 0 in L, 1 in R, 2 out L, 3 out R.
float ProcessorLink::inputRms (int channel)  { return processor.readRms (channel == 0 ? 0 : 1); }
// Any channel other than 0 reads the right-hand meter, so output channel 1 reads index 3.
float ProcessorLink::outputRms (int channel) { return processor.readRms (channel == 0 ? 2 : 3); }

float ProcessorLink::inputPeak (int channel)
{
    // With fewer than two bus channels, both input peak meters read index 0; for example, a mono
    // bus asked for channel 1 returns the left input peak.
    return processor.readPeak (channel != 0 && mainBusChannels() >= 2 ? 1 : 0);
}

float ProcessorLink::outputPeak (int channel)
{
    // The same folding applies on the output side: a mono bus sends channel 1 to index 2.
    return processor.readPeak (channel != 0 && mainBusChannels() >= 2 ? 3 : 2);
}

// The magnitude is returned, so callers get a non-negative number whichever sign the processor
// gives the reduction.
float ProcessorLink::tapeDriveActivity() const noexcept
{
    // The limiter's gain reduction is published by the audio thread; the chain itself is
    // never read from here.
    return (float) std::abs (processor.getLimiterGainReduction());
}

juce::var ProcessorLink::extra (const juce::String& key) const
{
    return processor.getExtra (key);
}

void ProcessorLink::setExtra (const juce::var& v, const juce::String& key)
{
    processor.setExtra (v, key);
}

juce::var ProcessorLink::option (const juce::String& key)
{
    return processor.getGlobalOption (key);
}

void ProcessorLink::setOption (const juce::var& v, const juce::String& key)
{
    processor.setGlobalOption (v, key, 0);
}

void ProcessorLink::setRawInputMetering (bool on) noexcept
{
    // The switch holds 1 or 0 and is written atomically, so it can be read without a lock.
    ProcessWideSwitches::shared().meterRawInput.store (on ? 1.0f : 0.0f);
}

bool ProcessorLink::isEffectEnabled (const juce::String& id) const { return processor.isControlEnabled (id); }
void ProcessorLink::setEffectEnabled (const juce::String& id, bool enabled) { processor.setControlEnabled (id, enabled); }
