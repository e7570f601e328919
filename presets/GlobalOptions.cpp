/*
 * Keeps machine-wide options as EXTRA entries inside the preset files and reads them back from the
 * Default preset, or from the first listed file when there is none. Session values take precedence
 * over the files. Writes go through PresetManager: under its folder lock every listed file is
 * rewritten, and only files that already carry entries of the given type receive the option. Over
 * a read-only library a write only records a session value, which find then reports ahead of any
 * file. GlobalOptionWriter sits in front of set: posts from any thread only fill atomic slots, and
 * its timer or destructor calls flush to turn each raised flag into one file pass.
 */
#include "presets/GlobalOptions.h"

#include "plugin/Globals.h"
#include "plugin/StateIO.h"
#include "presets/PresetManager.h"

namespace
{
// Tag names match without regard to letter case, so a tag differing from the given type only in
// case still counts as that type.
bool tagIs (const juce::XmlElement& e, const juce::String& type)
{
    return e.getTagName().equalsIgnoreCase (type);
}

// Global options match by attribute position: the first attribute is the id.
bool firstAttributeIs (const juce::XmlElement& e, const juce::String& id)
{
    return e.getNumAttributes() > 0 && e.getAttributeValue (0) == id;
}
} // namespace

const juce::String& GlobalOptions::keyOf (Option option)
{
    // hissDim and the numOptions sentinel both leave the switch and get the "Hiss Dim" key, so a
    // value matching no case also yields that key.
    switch (option)
    {
        case dimFX:       return pDimFXBtn;
        case colourBlind: return pColourBlindBtn;
        case meterTheme:  return Globals::pMeterThemeBtn;
        case vuScrew:     return Globals::pVuScrewSldr;
        case meterRawIn:  return Globals::pMeterRawInBtn;
        case oversampling: return Globals::pOversampling;
        case hissDim:
        case numOptions:  break;
    }
    return pHissDimBtn;
}

int GlobalOptions::optionOf (const juce::String& id)
{
    // Linear search through keyOf with an exact, case-sensitive comparison; the first option whose
    // key matches wins.
    for (int i = 0; i < numOptions; ++i)
        if (keyOf ((Option) i) == id)
            return i;
    return -1;
}

bool GlobalOptions::isIntegerOption (Option option) noexcept
{
    // colourBlind, vuScrew and hissDim are not integer options, so they keep their fractional part
    // when stored.
    return option == dimFX || option == meterTheme || option == meterRawIn || option == oversampling;
}

juce::var GlobalOptions::asStored (Option option, double value)
{
    // Integer options are truncated toward zero, so 2.7 becomes 2; the others stay doubles, so a
    // hissDim of 0.5 is kept as 0.5.
    return isIntegerOption (option) ? juce::var ((int) value) : juce::var (value);
}

void GlobalOptions::setSessionValue (Option option, double value) noexcept
{
    // Out-of-range options are ignored rather than indexing past the session array.
    if (option < 0 || option >= numOptions)
        return;
    auto& slot = session[(size_t) option];
    // The value is stored before the flag is released, so a reader that sees set through its
    // acquire load also sees this value.
    slot.value.store (value, std::memory_order_relaxed);
    slot.set.store (true, std::memory_order_release);
}

void GlobalOptions::set (const juce::var& value, const juce::String& id, const juce::String& type,
                         const juce::var& defaultValue)
{
    // A read-only library touches no file: only EXTRA entries naming a known option become session
    // values, and anything else is dropped.
    if (library.isReadOnly())
    {
        if (const int option = optionOf (id); option >= 0 && type == Globals::pEXTRATree)
            setSessionValue ((Option) option, (double) value);
        return;
    }

    // One lock spans the pass over all files, so the nested locks in rewriteStateFile join this
    // turn; when another process holds the folder past the timeout, nothing is written.
    const PresetManager::FolderLock lock (library);
    if (! lock.acquired())
        return;

    const auto valueText = value.toString();
    const auto defaultText = defaultValue.toString();

    for (const auto& file : library.fillTheFileArray ({}))
    {
        library.rewriteStateFile (file, [&] (juce::XmlElement& root)
        {
            // hasEntries records whether the file holds any entry of this type at all; a file
            // without one is left as it is.
            bool hasEntries = false, exists = false;

            // Only EXTRA entries count: the "Hiss Dim" key is also a parameter id, and a
            // parameter entry must neither block the option nor be overwritten by it.
            for (auto* child : root.getChildIterator())
            {
                if (tagIs (*child, type))
                {
                    hasEntries = true;
                    exists = exists || firstAttributeIs (*child, id);
                }
            }

            if (! hasEntries)
                return;

            // A file with entries of this type but not this option gets a new one, with "id"
            // written first so that firstAttributeIs finds it; its default value is overwritten by
            // the loop below in the same edit.
            if (! exists)
            {
                auto* entry = root.createNewChildElement (type);
                entry->setAttribute ("id", id);
                entry->setAttribute ("value", defaultText);
            }

            // Every matching entry gets the value, duplicates included; when the result equals the
            // old bytes, rewriteStateFile skips the write.
            for (auto* child : root.getChildIterator())
                if (tagIs (*child, type) && firstAttributeIs (*child, id))
                    child->setAttribute ("value", valueText);
        });
    }
}

std::unique_ptr<juce::XmlElement> GlobalOptions::readSource()
{
    // The Default preset, when present, is moved to the front and is the one read; without it, the
    // first file in folder order is read.
    const auto files = PresetManager::pushTheDefaultToTop (library.fillTheFileArray ({}));
    if (files.isEmpty())
        return {};

    juce::MemoryBlock data;
    if (StateIO::loadFile (files.getFirst(), data) != StateIO::ReadStatus::ok)
        return {};

    auto read = StateIO::readXml (data);
    // Any load or parse failure yields null, which find treats as a file with no entries.
    return read.status == StateIO::ReadStatus::ok ? std::move (read.xml) : nullptr;
}

juce::var GlobalOptions::find (const juce::XmlElement* root, const juce::String& id, const juce::String& type) const
{
    // A session value, once set, wins over the file and is returned as text in its stored form,
    // for example a dimFX of 2.0 as "2".
    if (const int option = optionOf (id); option >= 0 && type == Globals::pEXTRATree)
    {
        const auto& slot = session[(size_t) option];
        if (slot.set.load (std::memory_order_acquire))
            return asStored ((Option) option, slot.value.load (std::memory_order_relaxed)).toString();
    }

    // Otherwise the second attribute of the first matching entry is the value; an entry with only
    // an id, no entry, or no file gives the integer -1 that isAbsent recognises.
    if (root != nullptr)
        for (auto* child : root->getChildIterator())
            if (tagIs (*child, type) && firstAttributeIs (*child, id))
                return child->getNumAttributes() > 1 ? juce::var (child->getAttributeValue (1)) : juce::var (-1);

    return -1;
}

juce::var GlobalOptions::get (const juce::String& id, const juce::String& type)
{
    const auto root = readSource();
    return find (root.get(), id, type);
}

GlobalOptions::Startup GlobalOptions::readStartup (float hissDimParameter, float dimmingDefault)
{
    const auto root = readSource();
    Startup options;

    // Toggles are stored as state + 1: "1" off, "2" on.
    const auto dim = find (root.get(), pDimFXBtn, Globals::pEXTRATree);
    // Example: "2" gives state 1, so dimming is on at 1.0, and "1" gives 0.0; "0", text that
    // parses as 0 and an absent entry all give dimmingDefault.
    const int dimState = (int) dim - 1;
    options.dimFX = (isAbsent (dim) || dimState < 0) ? dimmingDefault : (float) dimState;

    const auto hiss = find (root.get(), pHissDimBtn, Globals::pEXTRATree);
    // Hiss Dim is stored as the value itself, not as state + 1, and only an absent entry falls
    // back to the instance's parameter.
    options.hissDim = isAbsent (hiss) ? hissDimParameter : (float) (double) hiss;

    const auto blind = find (root.get(), pColourBlindBtn, Globals::pEXTRATree);
    // Colour blindness uses the state + 1 form and is clamped to 0..1: "2" gives 1.0, "1" gives
    // 0.0, and "5" still gives 1.0.
    options.colourBlind = isAbsent (blind) ? 0.0f : juce::jlimit (0.0f, 1.0f, (float) ((double) blind - 1.0));

    return options;
}

int GlobalOptions::parseOversamplingFactor (const juce::var& stored)
{
    // Stored as the integer factor; read back from a file it is text.
    double factor = 0.0;
    // Numbers from a session value or a caller are taken as they are; text counts only when it
    // holds nothing but digits and dots, so "-2" or "2x" give 0 and "2.0" gives 2.
    if (stored.isInt() || stored.isInt64() || stored.isDouble())
        factor = (double) stored;
    else if (const auto text = stored.toString().trim(); text.isNotEmpty() && text.containsOnly ("0123456789."))
        factor = text.getDoubleValue();
    // Only exactly 1, 2 or 4 pass; 3 or 2.5 give 0.
    return factor == 1.0 || factor == 2.0 || factor == 4.0 ? (int) factor : 0;
}

int GlobalOptions::readOversamplingFactor()
{
    const int factor = parseOversamplingFactor (get (Globals::pOversampling, Globals::pEXTRATree));
    // A 0 from the parser, including one from an absent option (-1), becomes factor 1.
    return factor != 0 ? factor : 1;
}

//==============================================================================
GlobalOptionWriter::GlobalOptionWriter (PresetManager& m, int intervalMs) : manager (m)
{
    // Intervals below 1 ms are raised to 1 ms.
    startTimer (juce::jmax (1, intervalMs));
}

GlobalOptionWriter::~GlobalOptionWriter()
{
    // The timer is stopped first, so no further tick follows the final flush.
    stopTimer();
    flush();
}

void GlobalOptionWriter::post (Option option, double value) noexcept
{
    if (option < 0 || option >= GlobalOptions::numOptions)
        return;

    // Read-only: the session value takes effect at once, and nothing is queued for the files.
    if (manager.isReadOnly())
    {
        manager.globalOptions().setSessionValue (option, value);
        return;
    }

    auto& slot = slots[(size_t) option];
    // Later posts before the next flush overwrite the value, so only the last one is written.
    slot.value.store (value, std::memory_order_relaxed);
    slot.pending.store (true, std::memory_order_release);
}

bool GlobalOptionWriter::post (const juce::String& id, double value) noexcept
{
    const int option = GlobalOptions::optionOf (id);
    if (option < 0)
        return false;
    post ((Option) option, value);
    return true;
}

bool GlobalOptionWriter::isPending() const noexcept
{
    for (const auto& slot : slots)
        if (slot.pending.load (std::memory_order_acquire))
            return true;
    return false;
}

int GlobalOptionWriter::flush()
{
    int written = 0;

    for (int i = 0; i < GlobalOptions::numOptions; ++i)
    {
        auto& slot = slots[(size_t) i];
        // exchange clears the flag and reports whether it was raised in one step, so a post that
        // raises it again after this point is kept for the next flush.
        if (! slot.pending.exchange (false, std::memory_order_acq_rel))
            continue;

        const auto value = slot.value.load (std::memory_order_relaxed);
        const auto option = (Option) i;
        // The default value 0 is used only for a new entry in a file that lacks this option, and
        // set overwrites it with the value in the same edit.
        manager.globalOptions().set (GlobalOptions::asStored (option, value), keyOf (option), Globals::pEXTRATree, 0);
        ++written;
    }

    return written;
}

void GlobalOptionWriter::timerCallback()
{
    // Each tick writes whatever was posted since the last one.
    flush();
}
