#include "diag/low.h"
