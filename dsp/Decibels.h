#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

// Linear gain of a level in dB: 10^(dB / 20), and 0 at -100 dB and below.
inline double dbToGain (double db) noexcept { return db > -100.0 ? std::pow (10.0, db / 20.0) : 0.0; }

// dbToGain for a level that seldom changes, such as a setting applied every block: the power is
// only taken again when the level differs from the last one.
class DecibelGain
{
public:
    double operator() (double db) noexcept
    {
        if (! (db == lastDb))
        {
            lastDb = db;
            lastGain = dbToGain (db);
        }
        return lastGain;
    }

private:
    double lastDb = std::numeric_limits<double>::quiet_NaN();
    double lastGain = 0.0;
};

// Level of an amplitude in dB, floored at -100; a non-positive amplitude reads -100.
inline double gainToDb (double gain) noexcept { return gain > 0.0 ? std::max (-100.0, 20.0 * std::log10 (gain)) : -100.0; }
