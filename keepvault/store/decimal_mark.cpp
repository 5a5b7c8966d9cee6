#include "store/value_text.h"

namespace keepvault {

// Set by the library's entry while it loads, before any export can run.
char DecimalMark = '.';

}  // namespace keepvault
