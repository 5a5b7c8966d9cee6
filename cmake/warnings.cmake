# Warnings for the project's own code; fatal in every build.
add_library(keepvault_warnings INTERFACE)
target_compile_options(keepvault_warnings INTERFACE
  -Wall -Wextra -Wconversion -Wsign-conversion -Wshadow -Werror)
