#include "diag/loop_b.h"
