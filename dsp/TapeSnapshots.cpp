#include "dsp/TapeSnapshots.h"

// How the tape behaves as the level rises, band by band (chain order). Every band is a peaking
// filter whose gain moves with its own band-limited detector; the static gains stay small (the
// head bump's at most 1.8 dB), so the colour comes mostly from the level, not from a fixed EQ.
//
//  Band 1, the ripple under the head bump: narrow at 24-29 Hz at 15 ips; at 30 ips a broader
//          dip around 46 Hz, under the bump an octave higher. Low-passed detector; the band
//          dips further as the bass gets louder (low-frequency saturation).
//  Band 2, head bump: rises with level. Around 45-63 Hz at 15 ips; at 30 ips 80-92 Hz with
//          more static lift, so the bump sits at 80-120 Hz at every level, as on real machines.
//  Band 3, low-mid warmth, 150-230 Hz, very broad: a gentle lift that grows with level, a little
//          more on 456.
//  Band 4, presence, 4 kHz at 15 ips and 5 kHz at 30 ips, broad: a mild dip once the mids run
//          hot, where the treble loss of band 5 begins.
//  Band 5, self-erasure, a broad band centred at 19 kHz: the treble compresses as the level
//          rises, and the loss grows with frequency up to the top of the audio band.
//          High-passed detector with a fast attack. Stronger at 15 ips (the same frequency is a
//          shorter wavelength on slower tape, and the bias erases more of it) and on 456; from
//          one reference level to the next the threshold drops, so the loss grows with level.
//
// Saturation: the main saturation is the tape's own transfer curve, fully in at every level
// (amount 100 %): odd-order, third harmonic first, compressing smoothly towards a maximum
// output. How hard it is driven (and so where 3 % distortion falls above 0 VU) is set by the
// trims around it in the tape chain (its saturation drive), not by the model.
//
// 456 has less headroom than 900: at the same speed and level every one of its bands starts
// compressing at a lower threshold. 900 at 30 ips is the cleanest point of the four.
//
// Gains stay bounded: with a detector level anywhere up to 0 dBFS RMS, every band, at every
// snapshot and between neighbouring ones, moves by less than 6 dB.
//
// Band columns: active, frequency (Hz), Q, static gain (dB; "practically 0" is 1.78814e-7),
// dynamic mode (0 rises, 1 falls with level), threshold (dB), release (ms), attack (ms),
// knee (dB), ratio, detector low-pass (Hz), detector high-pass (Hz), solo.
// Last two rows, indices 65-80: wow depth, flutter depth, saturation engine on, mid-residual on,
// crosstalk mode, engine O2 amount, oomph on, oomph frequency | oomph amount, limiter on,
// limiter threshold, limiter release, main saturation, stereo width, width stage position,
// width follows limiter.
//
// Crosstalk mode and the width-follows-limiter switch keep one value per formulation and speed,
// so interpolation never lands between two modes. The oomph amount grows with level (the bass
// thickens as the tape saturates); its frequency sits at 40 Hz at 15 ips and 50 Hz at 30 ips,
// so the response falls away below the head bump as it does on tape; the limiter releases
// faster when driven harder.

namespace Globals
{
// 456 at 15 ips: the most colour of the four.
const ModelSnapshot F_456_15IPS_minus4VU {{
    1.0f, 24.12f, 3.69f, -0.3f, 1.0f, -22.0f, 170.0f, 62.0f, 3.0f, 1.28f, 120.0f, 10.0f, 0.0f,
    1.0f, 62.89f, 1.12f, 0.9f, 0.0f, -27.5f, 150.0f, 95.0f, 2.6f, 1.2f, 260.0f, 10.0f, 0.0f,
    1.0f, 180.0f, 0.32f, 0.2f, 0.0f, -22.0f, 120.0f, 48.0f, 3.4f, 1.25f, 1200.0f, 60.0f, 0.0f,
    1.0f, 4000.0f, 0.55f, 1.78814e-7f, 1.0f, -19.0f, 90.0f, 18.0f, 2.2f, 1.2f, 8000.0f, 700.0f, 0.0f,
    1.0f, 19000.0f, 0.32f, 0.2f, 1.0f, -26.0f, 64.0f, 6.2f, 1.6f, 1.24f, 20000.0f, 927.24f, 0.0f,
    10.0f, 1.0f, 1.0f, 1.0f, 3.0f, 1.14f, 1.0f, 40.0f,
    55.0f, 1.0f, -7.1f, 4.1f, 100.0f, 0.38f, 0.0f, 1.0f
}};

const ModelSnapshot F_456_15IPS_0VU {{
    1.0f, 24.12f, 3.52f, -0.3f, 1.0f, -22.5f, 170.0f, 60.0f, 3.0f, 1.28f, 120.0f, 10.0f, 0.0f,
    0.0f, 43.84f, 1.2f, 1.78814e-7f, 0.0f, -28.0f, 150.0f, 92.0f, 2.6f, 1.2f, 260.0f, 10.0f, 0.0f,
    1.0f, 176.0f, 0.32f, 0.2f, 0.0f, -22.6f, 120.0f, 46.0f, 3.4f, 1.25f, 1200.0f, 60.0f, 0.0f,
    1.0f, 4000.0f, 0.55f, 1.78814e-7f, 1.0f, -19.6f, 88.0f, 17.0f, 2.2f, 1.2f, 8000.0f, 700.0f, 0.0f,
    1.0f, 19000.0f, 0.32f, 0.2f, 1.0f, -27.2f, 62.0f, 5.8f, 1.6f, 1.24f, 20000.0f, 927.24f, 0.0f,
    9.0f, 3.0f, 1.0f, 1.0f, 3.0f, 1.14f, 1.0f, 40.0f,
    61.0f, 1.0f, -4.6f, 3.9f, 100.0f, 1.49f, 0.0f, 1.0f
}};

const ModelSnapshot F_456_15IPS_plus4VU {{
    1.0f, 25.3f, 3.3f, -0.3f, 1.0f, -23.0f, 168.0f, 58.0f, 2.9f, 1.29f, 120.0f, 10.0f, 0.0f,
    1.0f, 62.89f, 1.1f, 0.9f, 0.0f, -28.6f, 148.0f, 90.0f, 2.5f, 1.2f, 260.0f, 10.0f, 0.0f,
    1.0f, 172.0f, 0.3f, 0.3f, 0.0f, -23.3f, 118.0f, 44.0f, 3.3f, 1.25f, 1200.0f, 60.0f, 0.0f,
    1.0f, 4000.0f, 0.55f, 1.78814e-7f, 1.0f, -20.4f, 86.0f, 16.0f, 2.1f, 1.2f, 8000.0f, 700.0f, 0.0f,
    1.0f, 19000.0f, 0.32f, 0.2f, 1.0f, -28.6f, 60.0f, 5.4f, 1.5f, 1.24f, 20000.0f, 927.24f, 0.0f,
    10.0f, 1.0f, 1.0f, 1.0f, 3.0f, 1.14f, 1.0f, 40.0f,
    70.0f, 1.0f, -2.8f, 3.6f, 100.0f, 0.38f, 0.0f, 1.0f
}};

const ModelSnapshot F_456_15IPS_plus9VU {{
    1.0f, 26.1f, 3.1f, -0.3f, 1.0f, -23.5f, 166.0f, 56.0f, 2.8f, 1.3f, 120.0f, 10.0f, 0.0f,
    1.0f, 62.89f, 1.08f, 0.9f, 0.0f, -29.2f, 146.0f, 88.0f, 2.4f, 1.2f, 260.0f, 10.0f, 0.0f,
    1.0f, 168.0f, 0.3f, 0.3f, 0.0f, -24.0f, 116.0f, 42.0f, 3.2f, 1.25f, 1200.0f, 60.0f, 0.0f,
    1.0f, 4000.0f, 0.55f, 1.78814e-7f, 1.0f, -21.2f, 84.0f, 15.0f, 2.0f, 1.2f, 8000.0f, 700.0f, 0.0f,
    1.0f, 19000.0f, 0.32f, 0.2f, 1.0f, -30.0f, 58.0f, 5.1f, 1.4f, 1.24f, 20000.0f, 927.24f, 0.0f,
    10.0f, 1.0f, 1.0f, 1.0f, 3.0f, 1.14f, 1.0f, 40.0f,
    89.0f, 1.0f, 0.0f, 3.4f, 100.0f, 0.38f, 0.0f, 1.0f
}};

// 456 at 30 ips: higher, broader bump; self-erasure moves up to 10-11 kHz.
const ModelSnapshot F_456_30IPS_minus4VU {{
    1.0f, 46.0f, 1.4f, -0.8f, 1.0f, -20.0f, 150.0f, 52.0f, 3.2f, 1.3f, 150.0f, 10.0f, 0.0f,
    1.0f, 85.62f, 0.9f, 1.8f, 0.0f, -24.0f, 130.0f, 80.0f, 2.8f, 1.2f, 380.0f, 10.0f, 0.0f,
    1.0f, 210.0f, 0.24f, 0.2f, 0.0f, -21.0f, 110.0f, 42.0f, 3.6f, 1.27f, 1500.0f, 70.0f, 0.0f,
    1.0f, 5000.0f, 0.55f, 1.78814e-7f, 1.0f, -17.0f, 80.0f, 14.0f, 2.4f, 1.2f, 10000.0f, 900.0f, 0.0f,
    1.0f, 19000.0f, 0.38f, 0.2f, 1.0f, -22.0f, 52.0f, 6.8f, 1.8f, 1.26f, 20000.0f, 880.0f, 0.0f,
    16.0f, 9.0f, 1.0f, 1.0f, 4.0f, 3.98f, 1.0f, 50.0f,
    48.0f, 1.0f, -4.0f, 3.9f, 100.0f, 0.2f, 0.0f, 1.0f
}};

const ModelSnapshot F_456_30IPS_0VU {{
    1.0f, 46.0f, 1.4f, -0.8f, 1.0f, -20.4f, 150.0f, 50.0f, 3.2f, 1.3f, 150.0f, 10.0f, 0.0f,
    1.0f, 79.58f, 0.9f, 1.8f, 0.0f, -24.4f, 128.0f, 78.0f, 2.8f, 1.2f, 380.0f, 10.0f, 0.0f,
    1.0f, 206.0f, 0.24f, 0.2f, 0.0f, -21.6f, 108.0f, 40.0f, 3.5f, 1.27f, 1500.0f, 70.0f, 0.0f,
    1.0f, 5000.0f, 0.55f, 1.78814e-7f, 1.0f, -17.6f, 78.0f, 13.0f, 2.3f, 1.2f, 10000.0f, 900.0f, 0.0f,
    1.0f, 19000.0f, 0.38f, 0.2f, 1.0f, -23.0f, 50.0f, 6.4f, 1.8f, 1.26f, 20000.0f, 880.0f, 0.0f,
    16.0f, 9.0f, 1.0f, 1.0f, 4.0f, 12.94f, 1.0f, 50.0f,
    54.0f, 1.0f, -3.6f, 3.7f, 100.0f, 0.19f, 0.0f, 1.0f
}};

const ModelSnapshot F_456_30IPS_plus4VU {{
    1.0f, 46.0f, 1.4f, -0.8f, 1.0f, -21.0f, 148.0f, 48.0f, 3.1f, 1.3f, 150.0f, 10.0f, 0.0f,
    1.0f, 79.58f, 0.9f, 1.8f, 0.0f, -24.8f, 126.0f, 76.0f, 2.7f, 1.2f, 380.0f, 10.0f, 0.0f,
    1.0f, 202.0f, 0.24f, 0.3f, 0.0f, -22.2f, 106.0f, 38.0f, 3.4f, 1.27f, 1500.0f, 70.0f, 0.0f,
    1.0f, 5000.0f, 0.55f, 1.78814e-7f, 1.0f, -18.2f, 76.0f, 12.0f, 2.2f, 1.2f, 10000.0f, 900.0f, 0.0f,
    1.0f, 19000.0f, 0.38f, 0.2f, 1.0f, -24.2f, 48.0f, 6.0f, 1.7f, 1.26f, 20000.0f, 880.0f, 0.0f,
    16.0f, 9.0f, 1.0f, 1.0f, 4.0f, 12.94f, 1.0f, 50.0f,
    62.0f, 1.0f, -2.0f, 3.5f, 100.0f, 0.19f, 0.0f, 1.0f
}};

const ModelSnapshot F_456_30IPS_plus9VU {{
    1.0f, 46.0f, 1.4f, -0.8f, 1.0f, -21.5f, 146.0f, 46.0f, 3.0f, 1.3f, 150.0f, 10.0f, 0.0f,
    1.0f, 79.58f, 0.9f, 1.8f, 0.0f, -25.1f, 124.0f, 74.0f, 2.6f, 1.2f, 380.0f, 10.0f, 0.0f,
    1.0f, 198.0f, 0.24f, 0.3f, 0.0f, -22.8f, 104.0f, 36.0f, 3.3f, 1.27f, 1500.0f, 70.0f, 0.0f,
    1.0f, 5000.0f, 0.55f, 1.78814e-7f, 1.0f, -18.8f, 74.0f, 11.0f, 2.1f, 1.2f, 10000.0f, 900.0f, 0.0f,
    1.0f, 19000.0f, 0.38f, 0.2f, 1.0f, -25.4f, 46.0f, 5.6f, 1.6f, 1.26f, 20000.0f, 880.0f, 0.0f,
    16.0f, 9.0f, 1.0f, 1.0f, 4.0f, 12.94f, 1.0f, 50.0f,
    78.0f, 1.0f, 0.0f, 3.3f, 100.0f, 0.19f, 0.0f, 1.0f
}};

// 900 at 15 ips: more headroom than 456, the same shape gentler.
const ModelSnapshot F_900_15IPS_minus4VU {{
    1.0f, 27.5f, 3.2f, -0.2f, 1.0f, -19.0f, 182.3f, 70.0f, 3.6f, 1.3f, 130.0f, 10.0f, 0.0f,
    1.0f, 47.34f, 1.18f, 0.8f, 0.0f, -24.5f, 160.0f, 110.0f, 3.0f, 1.2f, 240.0f, 10.0f, 0.0f,
    1.0f, 160.0f, 0.36f, 0.1f, 0.0f, -19.0f, 130.0f, 55.0f, 3.8f, 1.22f, 1000.0f, 50.0f, 0.0f,
    1.0f, 4000.0f, 0.55f, 1.78814e-7f, 1.0f, -16.0f, 96.0f, 22.0f, 2.6f, 1.2f, 8000.0f, 650.0f, 0.0f,
    1.0f, 19000.0f, 0.32f, 0.1f, 1.0f, -22.0f, 70.0f, 7.5f, 2.0f, 1.22f, 20000.0f, 850.0f, 0.0f,
    11.0f, 2.0f, 1.0f, 1.0f, 3.0f, 30.45f, 1.0f, 40.0f,
    42.0f, 1.0f, -6.2f, 3.6f, 100.0f, 2.24f, 1.0f, 0.0f
}};

const ModelSnapshot F_900_15IPS_0VU {{
    1.0f, 27.5f, 3.1f, -0.2f, 1.0f, -19.4f, 182.3f, 68.0f, 3.6f, 1.3f, 130.0f, 10.0f, 0.0f,
    1.0f, 43.84f, 1.2f, 0.8f, 0.0f, -25.0f, 160.0f, 108.0f, 3.0f, 1.2f, 240.0f, 10.0f, 0.0f,
    1.0f, 158.0f, 0.36f, 0.1f, 0.0f, -19.6f, 128.0f, 53.0f, 3.7f, 1.22f, 1000.0f, 50.0f, 0.0f,
    1.0f, 4000.0f, 0.55f, 1.78814e-7f, 1.0f, -16.6f, 94.0f, 21.0f, 2.5f, 1.2f, 8000.0f, 650.0f, 0.0f,
    1.0f, 19000.0f, 0.32f, 0.1f, 1.0f, -23.2f, 68.0f, 7.2f, 2.0f, 1.22f, 20000.0f, 850.0f, 0.0f,
    10.0f, 2.0f, 1.0f, 1.0f, 3.0f, 0.35f, 1.0f, 40.0f,
    46.0f, 1.0f, -4.7f, 3.4f, 100.0f, 2.24f, 1.0f, 0.0f
}};

const ModelSnapshot F_900_15IPS_plus4VU {{
    1.0f, 28.4f, 3.0f, -0.2f, 1.0f, -20.0f, 180.0f, 66.0f, 3.5f, 1.3f, 130.0f, 10.0f, 0.0f,
    1.0f, 51.05f, 1.14f, 0.8f, 0.0f, -25.8f, 158.0f, 106.0f, 2.9f, 1.2f, 240.0f, 10.0f, 0.0f,
    1.0f, 156.0f, 0.34f, 0.2f, 0.0f, -20.2f, 126.0f, 51.0f, 3.6f, 1.22f, 1000.0f, 50.0f, 0.0f,
    1.0f, 4000.0f, 0.55f, 1.78814e-7f, 1.0f, -17.2f, 92.0f, 20.0f, 2.4f, 1.2f, 8000.0f, 650.0f, 0.0f,
    1.0f, 19000.0f, 0.32f, 0.1f, 1.0f, -24.6f, 66.0f, 6.9f, 1.9f, 1.22f, 20000.0f, 850.0f, 0.0f,
    7.0f, 2.0f, 1.0f, 1.0f, 3.0f, 0.35f, 1.0f, 40.0f,
    52.0f, 1.0f, -2.6f, 3.2f, 100.0f, 2.74f, 1.0f, 0.0f
}};

const ModelSnapshot F_900_15IPS_plus9VU {{
    1.0f, 29.0f, 2.9f, -0.2f, 1.0f, -20.5f, 178.0f, 64.0f, 3.4f, 1.3f, 130.0f, 10.0f, 0.0f,
    1.0f, 51.05f, 1.12f, 0.8f, 0.0f, -26.4f, 156.0f, 104.0f, 2.8f, 1.2f, 240.0f, 10.0f, 0.0f,
    1.0f, 154.0f, 0.34f, 0.2f, 0.0f, -20.8f, 124.0f, 49.0f, 3.5f, 1.22f, 1000.0f, 50.0f, 0.0f,
    1.0f, 4000.0f, 0.55f, 1.78814e-7f, 1.0f, -17.8f, 90.0f, 19.0f, 2.3f, 1.2f, 8000.0f, 650.0f, 0.0f,
    1.0f, 19000.0f, 0.32f, 0.1f, 1.0f, -26.0f, 64.0f, 6.6f, 1.8f, 1.22f, 20000.0f, 850.0f, 0.0f,
    7.0f, 2.0f, 1.0f, 1.0f, 3.0f, 0.35f, 1.0f, 40.0f,
    63.0f, 1.0f, 0.0f, 3.0f, 100.0f, 2.74f, 1.0f, 0.0f
}};

// 900 at 30 ips: the cleanest operating point.
const ModelSnapshot F_900_30IPS_minus4VU {{
    1.0f, 46.0f, 1.4f, -0.8f, 1.0f, -9.4f, 160.0f, 58.0f, 4.1f, 1.6f, 160.0f, 10.0f, 0.0f,
    1.0f, 91.6f, 0.9f, 1.5f, 0.0f, -23.5f, 140.0f, 86.0f, 3.2f, 1.2f, 400.0f, 10.0f, 0.0f,
    1.0f, 230.0f, 0.28f, 0.1f, 0.0f, -18.0f, 118.0f, 46.0f, 4.0f, 1.2f, 1400.0f, 60.0f, 0.0f,
    1.0f, 5000.0f, 0.55f, 1.78814e-7f, 1.0f, -14.0f, 84.0f, 16.0f, 2.8f, 1.2f, 10000.0f, 800.0f, 0.0f,
    1.0f, 19000.0f, 0.38f, 0.1f, 1.0f, -18.0f, 56.0f, 8.0f, 2.2f, 1.24f, 20000.0f, 800.0f, 0.0f,
    6.0f, 3.0f, 1.0f, 1.0f, 4.0f, 0.35f, 1.0f, 50.0f,
    37.0f, 1.0f, -6.2f, 3.5f, 100.0f, 2.84f, 0.0f, 0.0f
}};

const ModelSnapshot F_900_30IPS_0VU {{
    1.0f, 46.0f, 1.4f, -0.8f, 1.0f, -9.8f, 160.0f, 56.0f, 4.1f, 1.6f, 160.0f, 10.0f, 0.0f,
    1.0f, 91.6f, 0.9f, 1.5f, 0.0f, -23.9f, 138.0f, 84.0f, 3.2f, 1.2f, 400.0f, 10.0f, 0.0f,
    1.0f, 226.0f, 0.28f, 0.1f, 0.0f, -18.6f, 116.0f, 44.0f, 3.9f, 1.2f, 1400.0f, 60.0f, 0.0f,
    1.0f, 5000.0f, 0.55f, 1.78814e-7f, 1.0f, -14.6f, 82.0f, 15.0f, 2.7f, 1.2f, 10000.0f, 800.0f, 0.0f,
    1.0f, 19000.0f, 0.38f, 0.1f, 1.0f, -20.2f, 54.0f, 7.6f, 2.2f, 1.24f, 20000.0f, 800.0f, 0.0f,
    9.0f, 3.0f, 1.0f, 1.0f, 4.0f, 0.35f, 1.0f, 50.0f,
    41.0f, 1.0f, -3.0f, 3.3f, 100.0f, 2.84f, 0.0f, 0.0f
}};

const ModelSnapshot F_900_30IPS_plus4VU {{
    1.0f, 46.0f, 1.4f, -0.8f, 1.0f, -10.4f, 158.0f, 54.0f, 4.0f, 1.6f, 160.0f, 10.0f, 0.0f,
    1.0f, 91.6f, 0.9f, 1.5f, 0.0f, -24.3f, 136.0f, 82.0f, 3.1f, 1.2f, 400.0f, 10.0f, 0.0f,
    1.0f, 222.0f, 0.26f, 0.2f, 0.0f, -19.2f, 114.0f, 42.0f, 3.8f, 1.2f, 1400.0f, 60.0f, 0.0f,
    1.0f, 5000.0f, 0.55f, 1.78814e-7f, 1.0f, -15.2f, 80.0f, 14.0f, 2.6f, 1.2f, 10000.0f, 800.0f, 0.0f,
    1.0f, 19000.0f, 0.38f, 0.1f, 1.0f, -20.6f, 52.0f, 7.2f, 2.1f, 1.24f, 20000.0f, 800.0f, 0.0f,
    11.0f, 3.0f, 1.0f, 1.0f, 4.0f, 0.35f, 1.0f, 50.0f,
    47.0f, 1.0f, -1.4f, 3.1f, 100.0f, 2.84f, 0.0f, 0.0f
}};

const ModelSnapshot F_900_30IPS_plus9VU {{
    1.0f, 46.0f, 1.4f, -0.8f, 1.0f, -11.0f, 156.0f, 52.0f, 3.9f, 1.6f, 160.0f, 10.0f, 0.0f,
    1.0f, 91.6f, 0.9f, 1.5f, 0.0f, -24.6f, 134.0f, 80.0f, 3.0f, 1.2f, 400.0f, 10.0f, 0.0f,
    1.0f, 218.0f, 0.26f, 0.2f, 0.0f, -19.8f, 112.0f, 40.0f, 3.7f, 1.2f, 1400.0f, 60.0f, 0.0f,
    1.0f, 5000.0f, 0.55f, 1.78814e-7f, 1.0f, -15.8f, 78.0f, 13.0f, 2.5f, 1.2f, 10000.0f, 800.0f, 0.0f,
    1.0f, 19000.0f, 0.38f, 0.1f, 1.0f, -22.0f, 50.0f, 6.8f, 2.0f, 1.24f, 20000.0f, 800.0f, 0.0f,
    11.0f, 3.0f, 1.0f, 1.0f, 4.0f, 0.35f, 1.0f, 50.0f,
    58.0f, 1.0f, 0.0f, 3.0f, 100.0f, 2.84f, 0.0f, 0.0f
}};

// [formulation][speed][level], formulation 0 = 900.
static const ModelSnapshot* const snapshotTable[2][2][4] {
    { { &F_900_15IPS_minus4VU, &F_900_15IPS_0VU, &F_900_15IPS_plus4VU, &F_900_15IPS_plus9VU },
      { &F_900_30IPS_minus4VU, &F_900_30IPS_0VU, &F_900_30IPS_plus4VU, &F_900_30IPS_plus9VU } },
    { { &F_456_15IPS_minus4VU, &F_456_15IPS_0VU, &F_456_15IPS_plus4VU, &F_456_15IPS_plus9VU },
      { &F_456_30IPS_minus4VU, &F_456_30IPS_0VU, &F_456_30IPS_plus4VU, &F_456_30IPS_plus9VU } }
};

const ModelSnapshot& getModelSnapshot (int formulation, int speed, int level) noexcept
{
    const auto clampIndex = [] (int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
    return *snapshotTable[clampIndex (formulation, 1)][clampIndex (speed, 1)][clampIndex (level, 3)];
}
} // namespace Globals
