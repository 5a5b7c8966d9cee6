// KeepvaultCalculateStatus when memory runs out: the failure's texts cannot
// be copied into its exception, and the step still comes back as a status
// instead of an exception that a C host could not catch. This program's own
// operator new, which every allocation of the process goes through (the
// library's and the C++ runtime's), fails on command.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "keepvault/keepvault.h"

namespace {

bool allocations_fail = false;

void* allocate(std::size_t size) {
  if (allocations_fail) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

void put(unsigned char* vector, std::size_t i, long double v) { std::memcpy(vector + 10 * i, &v, 10); }

TEST(CalculateStatusOutOfMemory, AFailedSaveWithoutMemoryIsAStatus) {
  void* library = dlopen(KEEPVAULT_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const auto calculate_status =
      reinterpret_cast<KeepvaultCalculateStatusFunction>(dlsym(library, "KeepvaultCalculateStatus"));
  ASSERT_NE(calculate_status, nullptr);
  unsigned char input[18 * 10] = {}, output[16 * 10] = {}, instance[101 * 10] = {};
  put(instance, 50, 5.0L);  // /WR was high and is low: a save
  put(instance, 100, 3.0L);
  KeepvaultFailure failure{};
  failure.condition = 0xDEAD;

  allocations_fail = true;
  const std::int32_t status = calculate_status(input, output, instance, &failure);
  allocations_fail = false;
  EXPECT_EQ(status, KEEPVAULT_STEP_OUT_OF_MEMORY);
  EXPECT_EQ(failure.condition, 0xDEADu) << "the record is left alone";

  // With memory again, the same step is retried: /WR is still low, and the
  // save fails for want of a Data directory.
  EXPECT_EQ(calculate_status(input, output, instance, &failure), KEEPVAULT_STEP_WRITE_FAILED);
  dlclose(library);
}

}  // namespace
