/*
 * Zeroes both histories and the last output; coefficients and gain stay.
 */
#include "dsp/primitives/Filter.h"

namespace stk
{
void Filter::clear()
{
    inputs.zero();
    outputs.zero();
    lastFrame.zero();
}
} // namespace stk
