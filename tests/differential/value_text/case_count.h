#pragma once
// The number of generated cases, from the program's --cases=N option.

namespace keepvault::differential {

extern long case_count;

}  // namespace keepvault::differential
