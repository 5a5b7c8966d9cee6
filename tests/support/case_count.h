#pragma once
// The number of generated cases a differential test program runs (of each
// kind, or in each rounding mode), from its --cases=N option: case_count_main.cpp
// is the program's main.

namespace keepvault::test {

extern long case_count;

}  // namespace keepvault::test
