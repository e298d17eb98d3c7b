#include "diag/unlisted.h"
