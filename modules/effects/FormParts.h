#pragma once
// The effect windows take their small builders from the controls' FormParts.h.
#include "controls/FormParts.h"
