#pragma once

#include <array>

// Operating points of the tape model: for each formulation, speed and reference level, the 81
// settings the model interpolates between (five dynamic-EQ bands of 13 settings, then the
// settings of the other tape stages, indices 65-80).
namespace Globals
{
inline constexpr int numModelParams = 81;
inline constexpr int numBandParams = 13;
inline constexpr int numModelBands = 5;

using ModelSnapshot = std::array<float, numModelParams>;

// What each of the 81 model settings drives. The first 65 are the five dynamic-EQ bands, 13
// settings each (see DynamicEqBand::operationForModelPosition for their order).
enum ModelParam : int
{
    firstBandParam = 0,
    wowDepth = 65,          // slow modulation depth, scaled by the "Wow" control
    flutterRate,            // slow modulation rate, scaled by the "Flutter" control
    saturationEngineOn,     // 0 takes the saturation engine out of the path
    midSideColourOn,        // 0 takes the mid/side colour stage out
    crosstalkMode,          // 3 or 4: crosstalk at two strengths; 5: alternative high-pass; else off
    engineO2Amount,         // harmonics of extra drive in the saturation engine, per cent
    oomphOn,                // 0 takes the low-end enhancement out
    oomphFrequency,         // centre of the low-end peak, Hz
    oomphLowBandDepth,      // depth of the second low-band shaper, per cent (0 leaves it out)
    limiterOn,
    limiterThreshold,       // dB
    limiterRelease,         // ms
    mainSaturation,         // 0..2: stage A up to 1, stage B on top
    stereoWidthDb,          // side gain in dB before the "Stage Focus" and "Center" scaling
    stereoWidthAfterLimiter,// 1 places the width stage after the limiter
    stereoWidthFollowsLimiter // 1 widens further with the limiter's gain reduction
};

// Reference levels, lowest first.
enum ModelLevel : int { minus4VU = 0, zeroVU = 1, plus4VU = 2, plus9VU = 3 };

extern const ModelSnapshot F_456_15IPS_minus4VU, F_456_15IPS_0VU, F_456_15IPS_plus4VU, F_456_15IPS_plus9VU;
extern const ModelSnapshot F_456_30IPS_minus4VU, F_456_30IPS_0VU, F_456_30IPS_plus4VU, F_456_30IPS_plus9VU;
extern const ModelSnapshot F_900_15IPS_minus4VU, F_900_15IPS_0VU, F_900_15IPS_plus4VU, F_900_15IPS_plus9VU;
extern const ModelSnapshot F_900_30IPS_minus4VU, F_900_30IPS_0VU, F_900_30IPS_plus4VU, F_900_30IPS_plus9VU;

// formulation: 0 = 900, 1 = 456 (as the "Formula SW" switch); speed: 0 = 15 ips, 1 = 30 ips;
// level: ModelLevel. Out-of-range arguments are clamped.
const ModelSnapshot& getModelSnapshot (int formulation, int speed, int level) noexcept;
} // namespace Globals
