/*
 * Implements the context's rate changes, its listener registry and its error routing: rate changes
 * notify listeners at once, duplicate registrations are ignored, and each error is recorded,
 * ignored or thrown according to its type.
 */
#include "dsp/primitives/Stk.h"

#include <algorithm>
#include <iostream>

namespace stk
{
void StkError::printMessage() const
{
    std::cerr << '\n' << message << "\n\n";
}

void Stk::setSampleRate (double newRate)
{
    const double oldRate = getSampleRate();
    // The negated test also rejects NaN, and an unchanged rate notifies nobody.
    if (! (newRate > 0.0) || newRate == oldRate)
        return;

    sampleRate.store (newRate, std::memory_order_relaxed);

    // Passing the old rate lets each listener rescale values it derived from it.
    for (auto* client : listeners)
        client->sampleRateChanged (newRate, oldRate);
}

void Stk::addSampleRateListener (DSPClient* client)
{
    if (std::find (listeners.begin(), listeners.end(), client) == listeners.end())
        listeners.push_back (client);
}

void Stk::removeSampleRateListener (DSPClient* client)
{
    auto it = std::find (listeners.begin(), listeners.end(), client);
    if (it != listeners.end())
        listeners.erase (it);
}

void Stk::handleError (const char* message, StkError::Type type)
{
    if (type == StkError::STATUS || type == StkError::WARNING)
    {
        if (showWarnings.load (std::memory_order_relaxed))
        {
            // Only the pointer is stored, so the message must outlive every later read of it.
            lastWarning.store (message, std::memory_order_relaxed);
            warningCount.fetch_add (1, std::memory_order_relaxed);
        }
        return;
    }

    if (type == StkError::DEBUG_PRINT)
        return;

    if (printErrors.load (std::memory_order_relaxed))
        std::cerr << '\n' << message << '\n' << std::endl;

    throw StkError (message, type);
}
} // namespace stk
