#include "dsp/DynamicEqDetector.h"

template class DynamicEqDetector<double>;
