#pragma once
// SGDynSigContext is declared beside SGDynSigPipe, the two being one graph.
#include "signal/SGDynSigPipe.h"
