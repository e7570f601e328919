#include "dsp/primitives/MCompressor.h"

template class MCompressor<double>;
