#!/usr/bin/env bash
# The library built inside a host's own project (FetchContent, as
# add_subdirectory): it configures with every test dependency out of reach,
# builds the library alone, and the linked example host runs against it.
# Usage: embedded_library.sh SOURCE_DIR C_COMPILER CXX_COMPILER WORK_DIR
set -euo pipefail
source=$1 cc=$2 cxx=$3 work=$4
rm -rf "$work"
cmake -S "$source/tests/install/embedding" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DKEEPVAULT_SOURCE_DIR="$source" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_FastFloat=ON > "$work.log"
targets=$(cmake --build "$work" --target help)
for unwanted in kvhost kvbank tools_test gtest keepvault_hosting; do
  if grep -qw -- "$unwanted" <<<"$targets"; then
    echo "the embedded build has the target $unwanted, beyond the library"
    exit 1
  fi
done
cmake --build "$work" --parallel 4 >> "$work.log"
bash "$source/examples/run_example_host.sh" "$source/examples/linked_host.expected" "$work/run" "$work/linked_host" ""
echo "the embedded build is the library alone, and the host linked with it ran as expected"
