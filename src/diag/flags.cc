#include "diag/flags.h"
