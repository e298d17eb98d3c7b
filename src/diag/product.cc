#include "diag/product.h"

namespace diag {

BuildSettings buildSettings;

}  // namespace diag
