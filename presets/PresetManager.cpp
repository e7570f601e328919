#include "presets/PresetManager.h"

#include "plugin/StateIO.h"

#include <cstdio>

namespace
{
const juce::String defaultFileName() { return "Default" + Globals::PresetExtention; }

bool holdsState (const juce::File& file)
{
    juce::MemoryBlock data;
    return StateIO::loadFile (file, data) == StateIO::ReadStatus::ok
           && StateIO::readXml (data).status == StateIO::ReadStatus::ok;
}

// Character by character, both upper-cased; a name that is a prefix of another sorts first.
int compareNamesUpper (const juce::String& a, const juce::String& b)
{
    auto p = a.getCharPointer();
    auto q = b.getCharPointer();

    for (;;)
    {
        const auto ca = juce::CharacterFunctions::toUpperCase (p.getAndAdvance());
        const auto cb = juce::CharacterFunctions::toUpperCase (q.getAndAdvance());

        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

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

PresetManager::PresetManager (juce::File folder) : presetsFolder (std::move (folder)) {}

juce::CriticalSection& PresetManager::fileLock()
{
    static juce::CriticalSection lock;
    return lock;
}

bool PresetManager::isDefaultPreset (const juce::File& file)
{
    return file.getFileName().equalsIgnoreCase (defaultFileName());
}

juce::String PresetManager::presetName (const juce::File& file)
{
    const auto name = file.getFileName();
    return name.length() > Globals::NumOfCharsToDrop ? name.dropLastCharacters (Globals::NumOfCharsToDrop)
                                                     : juce::String();
}

//==============================================================================
bool PresetManager::replaceFile (const juce::File& target, const juce::MemoryBlock& data)
{
    const auto folder = target.getParentDirectory();
    if (! folder.createDirectory().wasOk())
        return false;

    // Hidden, and ending in ".tmp", so no listing takes it for a preset.
    const auto temporary = folder.getChildFile ("." + target.getFileName() + "."
                                                + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())
                                                + ".tmp");
    bool written = false;
    {
        juce::FileOutputStream out (temporary);
        if (out.openedOk())
        {
            out.setPosition (0);
            out.truncate();
            written = out.write (data.getData(), data.getSize());
            out.flush();
            written = written && out.getStatus().wasOk();
        }
    }

    if (! written)
    {
        temporary.deleteFile();
        return false;
    }

    if (auto* hook = beforeReplaceHook.load(); hook != nullptr && ! hook (temporary))
    {
        temporary.deleteFile();
        return false;
    }

    // rename() swaps the directory entry in one step: readers see the old file or the new one.
    if (std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        temporary.deleteFile();
        return false;
    }

    return true;
}

bool PresetManager::rewriteStateFile (const juce::File& file, const std::function<void (juce::XmlElement&)>& edit)
{
    const juce::ScopedLock sl (fileLock());

    juce::MemoryBlock original;
    if (StateIO::loadFile (file, original) != StateIO::ReadStatus::ok)
        return false;

    auto read = StateIO::readXml (original);
    if (read.status != StateIO::ReadStatus::ok)
        return false;

    edit (*read.xml);

    juce::MemoryBlock updated;
    StateIO::writeXml (*read.xml, updated);

    // Unchanged content is not rewritten: the folder is shared and every pass touches every file.
    if (updated == original)
        return true;

    return replaceFile (file, updated);
}

bool PresetManager::savePreset (const juce::File& file, const juce::MemoryBlock& state)
{
    const juce::ScopedLock sl (fileLock());
    return replaceFile (file, state);
}

//==============================================================================
juce::Array<juce::File> PresetManager::fillTheFileArray (juce::Array<juce::File> files)
{
    const juce::ScopedLock sl (fileLock());

    if (! presetsFolder.isDirectory())
        return files;

    for (const auto& file : presetsFolder.findChildFiles (juce::File::findFiles, false, filePattern()))
    {
        const auto name = file.getFileName();

        if (name.startsWith ("."))
        {
            // Side files some file systems leave beside a copied file; a user's own ".Warm" stays.
            if (name.startsWith ("._") && ! holdsState (file))
                file.deleteFile();
            continue;
        }

        files.add (file);
    }

    return files;
}

juce::Array<juce::File> PresetManager::pushTheDefaultToTop (juce::Array<juce::File> files)
{
    for (int p = 0; p < files.size(); ++p)
    {
        if (isDefaultPreset (files.getReference (p)))
        {
            files.swap (0, p);
            break;
        }
    }
    return files;
}

juce::Array<juce::File> PresetManager::sortThePresetsAlphabetically (juce::Array<juce::File> files)
{
    const int n = files.size();
    if (n < 3)
        return files;

    for (int pass = 0; pass < n - 2; ++pass)
        for (int j = 2; j < n; ++j)
            if (compareNamesUpper (presetName (files.getReference (j - 1)), presetName (files.getReference (j))) >= 0)
                files.swap (j - 1, j);

    return files;
}

juce::Array<juce::File> PresetManager::parseAndChangeTheIndexNumOFPresets (juce::Array<juce::File> files)
{
    const juce::ScopedLock sl (fileLock());

    for (int i = 0; i < files.size(); ++i)
    {
        const auto indexText = juce::var ((double) i).toString();

        rewriteStateFile (files.getReference (i), [&] (juce::XmlElement& root)
        {
            for (auto* child : root.getChildIterator())
                if (tagIs (*child, Globals::pEXTRATree)
                    && child->getStringAttribute ("id").equalsIgnoreCase (Globals::pPresetIndex))
                    child->setAttribute ("value", indexText);
        });
    }

    return files;
}

juce::Array<juce::File> PresetManager::setPresetNames (juce::Array<juce::File> files)
{
    const juce::ScopedLock sl (fileLock());

    for (const auto& file : files)
    {
        const auto name = presetName (file);

        rewriteStateFile (file, [&] (juce::XmlElement& root)
        {
            bool found = false;

            for (auto* child : root.getChildIterator())
            {
                if (tagIs (*child, Globals::pEXTRATree)
                    && child->getStringAttribute ("id").equalsIgnoreCase (Globals::pPresetName))
                {
                    if (child->getStringAttribute ("value") != name)
                        child->setAttribute ("value", name);
                    found = true;
                }
            }

            if (! found)
            {
                auto* entry = root.createNewChildElement (Globals::pEXTRATree);
                entry->setAttribute ("id", Globals::pPresetName);
                entry->setAttribute ("value", name);
            }
        });
    }

    return files;
}

juce::Array<juce::File> PresetManager::listPresets()
{
    return sortThePresetsAlphabetically (pushTheDefaultToTop (fillTheFileArray ({})));
}

juce::Array<juce::File> PresetManager::rescan()
{
    const juce::ScopedLock sl (fileLock());
    return setPresetNames (parseAndChangeTheIndexNumOFPresets (listPresets()));
}

juce::Array<juce::File> PresetManager::buildLibrary (const std::function<void (juce::MemoryBlock&)>& currentState)
{
    const juce::ScopedLock sl (fileLock());

    auto files = fillTheFileArray ({});

    if (! std::any_of (files.begin(), files.end(), [] (const juce::File& f) { return isDefaultPreset (f); }))
    {
        juce::MemoryBlock state;
        if (currentState)
            currentState (state);

        const auto defaultFile = presetsFolder.getChildFile (defaultFileName());
        if (! state.isEmpty() && replaceFile (defaultFile, state))
            files.add (defaultFile);
    }

    files = sortThePresetsAlphabetically (pushTheDefaultToTop (files));
    return setPresetNames (parseAndChangeTheIndexNumOFPresets (files));
}

juce::MemoryBlock PresetManager::loadStartupState (const std::function<void (juce::MemoryBlock&)>& currentState)
{
    const auto files = buildLibrary (currentState);

    juce::MemoryBlock data;
    if (! files.isEmpty() && StateIO::loadFile (files.getFirst(), data) != StateIO::ReadStatus::ok)
        data.reset();
    return data;
}

//==============================================================================
void PresetManager::setGlobalOption (const juce::var& value, const juce::String& id, const juce::String& type,
                                     const juce::var& defaultValue)
{
    const juce::ScopedLock sl (fileLock());

    const auto valueText = value.toString();
    const auto defaultText = defaultValue.toString();

    for (const auto& file : fillTheFileArray ({}))
    {
        rewriteStateFile (file, [&] (juce::XmlElement& root)
        {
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

            if (! exists)
            {
                auto* entry = root.createNewChildElement (type);
                entry->setAttribute ("id", id);
                entry->setAttribute ("value", defaultText);
            }

            for (auto* child : root.getChildIterator())
                if (tagIs (*child, type) && firstAttributeIs (*child, id))
                    child->setAttribute ("value", valueText);
        });
    }
}

std::unique_ptr<juce::XmlElement> PresetManager::readOptionSource()
{
    const auto files = pushTheDefaultToTop (fillTheFileArray ({}));
    if (files.isEmpty())
        return {};

    juce::MemoryBlock data;
    if (StateIO::loadFile (files.getFirst(), data) != StateIO::ReadStatus::ok)
        return {};

    auto read = StateIO::readXml (data);
    return read.status == StateIO::ReadStatus::ok ? std::move (read.xml) : nullptr;
}

juce::var PresetManager::findOption (const juce::XmlElement* root, const juce::String& id, const juce::String& type)
{
    if (root != nullptr)
        for (auto* child : root->getChildIterator())
            if (tagIs (*child, type) && firstAttributeIs (*child, id))
                return child->getNumAttributes() > 1 ? juce::var (child->getAttributeValue (1)) : juce::var (-1);

    return -1;
}

juce::var PresetManager::getGlobalOption (const juce::String& id, const juce::String& type)
{
    const auto root = readOptionSource();
    return findOption (root.get(), id, type);
}

PresetManager::StartupOptions PresetManager::readStartupOptions (float hissDimParameter, float dimmingDefault)
{
    const auto root = readOptionSource();
    StartupOptions options;

    // Toggles are stored as state + 1: "1" off, "2" on.
    const auto dim = findOption (root.get(), pDimFXBtn, Globals::pEXTRATree);
    const int dimState = (int) dim - 1;
    options.dimFX = (isAbsentOption (dim) || dimState < 0) ? dimmingDefault : (float) dimState;

    const auto hiss = findOption (root.get(), pHissDimBtn, Globals::pEXTRATree);
    options.hissDim = isAbsentOption (hiss) ? hissDimParameter : (float) (double) hiss;

    const auto blind = findOption (root.get(), pColourBlindBtn, Globals::pEXTRATree);
    options.colourBlind = isAbsentOption (blind) ? 0.0f : juce::jlimit (0.0f, 1.0f, (float) ((double) blind - 1.0));

    return options;
}

void PresetManager::setDefaultPresetParam (const juce::var& value, const juce::String& id, const juce::String& type)
{
    const juce::ScopedLock sl (fileLock());

    const auto valueText = value.toString();

    for (const auto& file : fillTheFileArray ({}))
    {
        if (! isDefaultPreset (file))
            continue;

        rewriteStateFile (file, [&] (juce::XmlElement& root)
        {
            bool found = false;

            for (auto* child : root.getChildIterator())
            {
                if (tagIs (*child, type) && child->getStringAttribute ("id") == id)
                {
                    child->setAttribute ("value", valueText);
                    found = true;
                }
            }

            if (! found)
            {
                auto* entry = root.createNewChildElement (type);
                entry->setAttribute ("id", id);
                entry->setAttribute ("value", valueText);
            }
        });
    }
}

//==============================================================================
juce::Result PresetManager::resolvePreset (const juce::String& nameOrPath, juce::File& result)
{
    result = juce::File();

    if (nameOrPath.isEmpty())
        return juce::Result::fail ("no preset given");

    const auto asPath = juce::File::getCurrentWorkingDirectory().getChildFile (nameOrPath);
    if (asPath.existsAsFile())
    {
        result = asPath;
        return juce::Result::ok();
    }

    const auto list = listPresets();
    const auto wanted = nameOrPath.endsWithIgnoreCase (Globals::PresetExtention)
                            ? nameOrPath.dropLastCharacters (Globals::NumOfCharsToDrop)
                            : nameOrPath;

    for (const auto& file : list)
        if (presetName (file) == wanted)
            return result = file, juce::Result::ok();

    for (const auto& file : list)
        if (presetName (file).equalsIgnoreCase (wanted))
            return result = file, juce::Result::ok();

    return juce::Result::fail ("no preset named \"" + nameOrPath + "\" in " + presetsFolder.getFullPathName());
}

juce::String PresetManager::formatPresetList (const juce::Array<juce::File>& list)
{
    juce::String out;
    for (int i = 0; i < list.size(); ++i)
        out << juce::String (i).paddedLeft (' ', 3) << "  " << presetName (list.getReference (i)) << "\n";
    return out;
}

//==============================================================================
GlobalOptionWriter::GlobalOptionWriter (PresetManager& m, int intervalMs) : manager (m)
{
    startTimer (juce::jmax (1, intervalMs));
}

GlobalOptionWriter::~GlobalOptionWriter()
{
    stopTimer();
    flush();
}

const juce::String& GlobalOptionWriter::keyOf (Option option)
{
    switch (option)
    {
        case dimFX:       return pDimFXBtn;
        case colourBlind: return pColourBlindBtn;
        case meterTheme:  return Globals::pMeterThemeBtn;
        case vuScrew:     return Globals::pVuScrewSldr;
        case meterRawIn:  return Globals::pMeterRawInBtn;
        case hissDim:
        case numOptions:  break;
    }
    return pHissDimBtn;
}

bool GlobalOptionWriter::isIntegerOption (Option option) noexcept
{
    return option == dimFX || option == meterTheme || option == meterRawIn;
}

void GlobalOptionWriter::post (Option option, double value) noexcept
{
    if (option < 0 || option >= numOptions)
        return;

    auto& slot = slots[(size_t) option];
    slot.value.store (value, std::memory_order_relaxed);
    slot.pending.store (true, std::memory_order_release);
}

bool GlobalOptionWriter::post (const juce::String& id, double value) noexcept
{
    for (int i = 0; i < numOptions; ++i)
    {
        if (keyOf ((Option) i) == id)
        {
            post ((Option) i, value);
            return true;
        }
    }
    return false;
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

    for (int i = 0; i < numOptions; ++i)
    {
        auto& slot = slots[(size_t) i];
        if (! slot.pending.exchange (false, std::memory_order_acq_rel))
            continue;

        const auto value = slot.value.load (std::memory_order_relaxed);
        const auto option = (Option) i;
        const juce::var v = isIntegerOption (option) ? juce::var ((int) value) : juce::var (value);

        manager.setGlobalOption (v, keyOf (option), Globals::pEXTRATree, 0);
        ++written;
    }

    return written;
}

void GlobalOptionWriter::timerCallback()
{
    flush();
}
