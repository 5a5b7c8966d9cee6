// The store tests' program: the GoogleTest cases, or, started with
// "--store-child MODE ...", one of the hosts that the durability tests start
// (store_children.h).

#include <gtest/gtest.h>

#include <span>
#include <string_view>

#include "tests/store/store_children.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--store-child") {
    return keepvault::test::run_store_child(std::span(argv + 2, argv + argc));
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
