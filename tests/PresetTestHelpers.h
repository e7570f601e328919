/*
 * Builds serialized plugin states from a fixed set of parameters plus chosen extras. Reads preset
 * files back as bytes, as parsed XML, or as the values of one EXTRA id. Counts calls to a replace
 * hook, and gives each test a fresh Presets folder under a unique temporary root.
 * PresetFolder::SetUp resets the shared counters before each test; TearDown clears
 * PresetManager::beforeReplaceHook and deletes the root, so neither a hook nor files outlive a
 * test.
 */
#pragma once

#include <gtest/gtest.h>

#include "plugin/Globals.h"
#include "plugin/StateIO.h"
#include "presets/PresetManager.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace juce
{
// The framework's own message pump (its plug-in wrappers declare it the same way); the tests
// have no modal loop to run timers with.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// A temporary preset folder per test, and the small tools the preset and option tests share.
namespace preset_test
{
using Extras = std::vector<std::pair<juce::String, juce::var>>;

// Three PARAM children come first, the slider at 10 and both buttons at 0, then one EXTRA child
// per pair in the given order; a repeated id gives two children. Passing another root name makes a
// state whose root tag is not K340.
inline juce::MemoryBlock makeState (const Extras& extras, const juce::String& root = "K340")
{
    juce::ValueTree tree { juce::Identifier (root) };
    for (const auto* id : { &pBypassBtn, &pHissDimBtn, &pWPercSldr })
    {
        juce::ValueTree p { "PARAM" };
        p.setProperty ("id", *id, nullptr);
        p.setProperty ("value", id == &pWPercSldr ? 10.0 : 0.0, nullptr);
        tree.appendChild (p, nullptr);
    }
    for (const auto& [id, value] : extras)
    {
        juce::ValueTree e { "EXTRA" };
        e.setProperty ("id", id, nullptr);
        e.setProperty ("value", value, nullptr);
        tree.appendChild (e, nullptr);
    }
    juce::MemoryBlock data;
    StateIO::writeState (tree, data);
    return data;
}

// The framework's comparison hands null to memcmp for empty blocks; empty files occur here.
inline bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    // Sizes are checked first, so memcmp runs only on two blocks of equal, non-zero size, and two
    // empty blocks count as equal.
    return a.getSize() == b.getSize() && (a.getSize() == 0 || std::memcmp (a.getData(), b.getData(), a.getSize()) == 0);
}

inline juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    return data;
}

inline std::unique_ptr<juce::XmlElement> xmlOf (const juce::File& f)
{
    // The returned pointer can be null, so callers test it first, as extraValues does.
    return StateIO::readXml (bytesOf (f)).xml;
}

// Collects the value of every EXTRA child with this id, in file order, so a duplicated id shows up
// twice; a file that gives no XML yields an empty array.
inline juce::StringArray extraValues (const juce::File& f, const juce::String& id)
{
    juce::StringArray values;
    if (auto xml = xmlOf (f))
        for (auto* c : xml->getChildWithTagNameIterator ("EXTRA"))
            if (c->getStringAttribute ("id") == id)
                values.add (c->getStringAttribute ("value"));
    return values;
}

// Atomic because countReplacement may run on any thread; SetUp sets all three back before each
// test.
inline std::atomic<int> replacements { 0 };
inline std::atomic<int> replacementsOffMessageThread { 0 };
inline std::atomic<bool> temporaryLookedRight { true };

// Returns true on every call.
inline bool countReplacement (const juce::File&)
{
    ++replacements;
    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
        ++replacementsOffMessageThread;
    return true;
}

class PresetFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A name not yet taken, so a folder left from an earlier run is never reused.
        root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("k340-presets-test", "", false);
        ASSERT_TRUE (root.createDirectory().wasOk());
        folder = root.getChildFile ("Presets");
        ASSERT_TRUE (folder.createDirectory().wasOk());
        replacements = 0;
        replacementsOffMessageThread = 0;
        temporaryLookedRight = true;
    }

    void TearDown() override
    {
        // Cleared so a hook one test installs is not called during the next.
        PresetManager::beforeReplaceHook = nullptr;
        root.deleteRecursively();
    }

    juce::File preset (const juce::String& name) const { return folder.getChildFile (name + Globals::PresetExtention); }

    // A failed write is only recorded by the EXPECT; the file is returned either way.
    juce::File write (const juce::String& name, const juce::MemoryBlock& data) const
    {
        auto f = preset (name);
        if (data.isEmpty()) // replaceWithData would delete the file
            EXPECT_TRUE (f.deleteFile() && f.create().wasOk());
        else
            EXPECT_TRUE (f.replaceWithData (data.getData(), data.getSize()));
        return f;
    }

    juce::File root, folder;
};

using PresetLibraryTest = PresetFolder;
using GlobalOptionsTest = PresetFolder;
using GlobalOptionWriterTest = PresetFolder;
} // namespace preset_test
