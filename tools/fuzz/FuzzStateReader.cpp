// Feeds arbitrary bytes to every entry point of the state reader: host restore, preset files
// and the dump all go through these. Anything accepted must also survive being written back.
#include "plugin/StateIO.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto read = StateIO::readXml (data, size);
    if ((read.xml != nullptr) != (read.status == StateIO::ReadStatus::ok || read.status == StateIO::ReadStatus::foreignRoot))
        std::abort();

    const auto tree = StateIO::readState (data, size);
    if (tree.isValid())
    {
        // Reading a value as a number is what the parameter tree and the option readers do.
        for (const auto& child : tree)
            for (int i = 0; i < child.getNumProperties(); ++i)
                (void) (double) child[child.getPropertyName (i)];

        juce::MemoryBlock written;
        StateIO::writeState (tree, written);
        const auto again = StateIO::readState (written);
        if (! again.isValid() || ! again.isEquivalentTo (tree))
            std::abort();
    }

    juce::String text;
    (void) StateIO::formatDump (juce::MemoryBlock (data, size), text);
    return 0;
}
