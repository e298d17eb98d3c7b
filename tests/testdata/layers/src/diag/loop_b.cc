#include "diag/loop_a.h"
#include "diag/other.h"
