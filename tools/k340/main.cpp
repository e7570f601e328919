/*
 * Entry point of the k340 command-line tool. It converts the arguments after the program name to
 * UTF-8 strings and passes them to runCommandLine, with stdout and stderr wrapped as JUCE output
 * streams. The value runCommandLine returns becomes the exit code.
 */
#include "cli/CommandLine.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
// Forwards to a standard stream, flushing as it goes so messages interleave correctly.
struct StdStream final : juce::OutputStream
{
    explicit StdStream (std::ostream& s) : stream (s) {}
    void flush() override { stream.flush(); }
    // Not seekable: the position is only a count of the bytes written.
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return written; }
    bool write (const void* data, size_t size) override
    {
        stream.write (static_cast<const char*> (data), (std::streamsize) size);
        written += (juce::int64) size;
        // Reports failure once the underlying stream's state has gone bad.
        return (bool) stream;
    }
    std::ostream& stream;
    juce::int64 written = 0;
};
} // namespace

int main (int argc, char* argv[])
{
    // Keeps JUCE initialised for as long as runCommandLine runs.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    StdStream out (std::cout), err (std::cerr);
    return k340cli::runCommandLine (args, out, err);
}
