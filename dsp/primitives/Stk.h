#pragma once

#include "dsp/primitives/Random.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace stk
{
class DSPClient;

// Raised only for invalid construction arguments or coefficient vectors; never on the audio path.
class StkError
{
public:
    enum Type
    {
        STATUS = 0,
        WARNING = 1,
        DEBUG_PRINT = 2,
        MEMORY_ALLOCATION = 3,
        MEMORY_ACCESS = 4,
        FUNCTION_ARGUMENT = 5,
        FILE_NOT_FOUND = 6,
        FILE_UNKNOWN_FORMAT = 7,
        FILE_ERROR = 8,
        PROCESS_THREAD = 9,
        PROCESS_SOCKET = 10,
        PROCESS_SOCKET_IPADDR = 11,
        AUDIO_SYSTEM = 12,
        MIDI_SYSTEM = 13,
        UNSPECIFIED = 14
    };

    StkError (const std::string& msg, Type t = UNSPECIFIED) : message (msg), type (t) {}
    virtual ~StkError() = default;

    virtual void printMessage() const;
    virtual Type getType() const noexcept { return type; }
    virtual const std::string& getMessage() const noexcept { return message; }
    virtual const char* getMessageCString() const noexcept { return message.c_str(); }

private:
    std::string message;
    Type type;
};

// Sample-rate context shared by the primitives built on it. One per owner, no process-wide state.
class Stk
{
public:
    Stk() = default;
    Stk (const Stk&) = delete;
    Stk& operator= (const Stk&) = delete;

    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }

    // Stores a new positive rate and tells every listener, in registration order.
    void setSampleRate (double newRate);

    std::uint32_t getRateFactor() const noexcept { return rateFactor.load (std::memory_order_relaxed); }
    void setRateFactor (std::uint32_t factor) noexcept { rateFactor.store (factor, std::memory_order_relaxed); }

    // Registration happens at construction and destruction only (message thread).
    void addSampleRateListener (DSPClient* client);
    void removeSampleRateListener (DSPClient* client);
    const std::vector<DSPClient*>& getSampleRateListeners() const noexcept { return listeners; }

    // Warnings (types 0 and 1) can arrive on the audio thread, so they are only recorded, never
    // printed; the message must be a string literal. Type 2 is ignored. Anything above prints
    // (when enabled) and throws StkError.
    void handleError (const char* message, StkError::Type type);

    std::uint64_t getWarningCount() const noexcept { return warningCount.load (std::memory_order_relaxed); }
    const char* getLastWarning() const noexcept { return lastWarning.load (std::memory_order_relaxed); }
    void resetWarnings() noexcept
    {
        warningCount.store (0, std::memory_order_relaxed);
        lastWarning.store (nullptr, std::memory_order_relaxed);
    }

    // The instance's random source; falls back to this context's own generator when none is set.
    k340::Random& getRandom() noexcept { return random != nullptr ? *random : fallbackRandom; }
    void setRandom (k340::Random* r) noexcept { random = r; }

    std::atomic<bool> ignoreSampleRateChange { false };
    std::atomic<bool> showWarnings { true };
    std::atomic<bool> printErrors { true };
    k340::Random* random = nullptr;

private:
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<std::uint32_t> rateFactor { 1 };
    std::vector<DSPClient*> listeners;

    std::atomic<std::uint64_t> warningCount { 0 };
    std::atomic<const char*> lastWarning { nullptr };

    k340::Random fallbackRandom;
};

// Base of every primitive: knows its context and may hear about rate changes.
class DSPClient
{
public:
    explicit DSPClient (Stk& context) noexcept : stkContext (context) {}
    virtual ~DSPClient() = default;

    virtual void sampleRateChanged (double newRate, double oldRate)
    {
        (void) newRate;
        (void) oldRate;
    }

    Stk& getContext() const noexcept { return stkContext; }

protected:
    void handleError (const char* message, StkError::Type type) { stkContext.handleError (message, type); }

    Stk& stkContext;
};
} // namespace stk
