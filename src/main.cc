#include <iostream>

#include "diag/i18n.h"
#include "diag/selftest.h"

int main() { return diag::RunSelfTest(); }
