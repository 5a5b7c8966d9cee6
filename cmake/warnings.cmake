# Warnings for the project's own code; fatal in every build.
add_library(keepvault_warnings INTERFACE)
target_compile_options(keepvault_warnings INTERFACE
  -Wall -Wextra -Wconversion -Wsign-conversion -Wshadow -Werror)
# GCC 12 at -O3 reports a false -Wrestrict inside libstdc++'s own std::string
# concatenation ("literal" + std::string, GCC bug 105651); GCC 13 no longer does.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(keepvault_warnings INTERFACE -Wno-restrict)
endif()
