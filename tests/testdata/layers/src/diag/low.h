#include "diag/high.h"
