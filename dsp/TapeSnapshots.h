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
