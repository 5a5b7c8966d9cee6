#!/usr/bin/env bash
# The library as a host's author takes it: installed into a prefix of its
# own, and the linked example host built against it three ways (CMake's
# find_package, pkg-config, a plain -I/-L), each run where no Data directory
# lies beside it yet, so that its first save fails through the C entry.
# Usage: installed_library.sh BUILD_DIR SOURCE_DIR C_COMPILER WORK_DIR
set -euo pipefail
build=$1 source=$2 cc=$3 work=$4
examples=$source/examples
prefix=$work/prefix
rm -rf "$work"
mkdir -p "$work"

cmake --install "$build" --prefix "$prefix" > "$work/install.log"
libdir=$(sed -n 's/^libdir=\${prefix}\///p' "$prefix"/lib*/pkgconfig/keepvault.pc)
libdir=$prefix/$libdir
for f in include/keepvault/keepvault.h include/keepvault/version.h "${libdir#"$prefix"/}"/cmake/Keepvault/KeepvaultConfig.cmake \
         "${libdir#"$prefix"/}"/cmake/Keepvault/KeepvaultConfigVersion.cmake bin/kvhost bin/kvbank; do
  [[ -e $prefix/$f ]] || { echo "not installed: $f"; exit 1; }
done
# The soname's chain: libkeepvault.so -> .so.0 -> the file, whose soname is .so.0.
[[ $(readlink "$libdir/libkeepvault.so") == libkeepvault.so.0 ]] || { echo "libkeepvault.so is no link to .so.0"; exit 1; }
[[ -f $(readlink -f "$libdir/libkeepvault.so.0") ]] || { echo "libkeepvault.so.0 leads nowhere"; exit 1; }
soname=$(readelf -d "$libdir/libkeepvault.so.0" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ $soname == libkeepvault.so.0 ]] || { echo "soname: $soname"; exit 1; }

# run_host NAME EXECUTABLE: runs it from a directory of its own and holds its
# output to the example's, the directory written as <dir>.
run_host() {
  local name=$1 executable=$2
  local loaded
  loaded=$(ldd "$executable" | sed -n 's/^\s*libkeepvault\.so\.0 => \(.*\) (0x.*/\1/p')
  if [[ -z $loaded || $(realpath "$loaded") != $(realpath "$libdir/libkeepvault.so.0") ]]; then
    echo "$name: the host does not load the installed library:"
    ldd "$executable"
    exit 1
  fi
  bash "$examples/run_example_host.sh" "$examples/linked_host.expected" "$work/run-$name" "$executable" ""
  echo "$name: built against the installed library, and ran as expected"
}

cmake -S "$source/tests/install/find_package" -B "$work/find_package" -G Ninja -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" -DEXAMPLES_DIR="$examples" > "$work/find_package.log"
cmake --build "$work/find_package" >> "$work/find_package.log"
run_host find_package "$work/find_package/linked_host"

export PKG_CONFIG_PATH=$libdir/pkgconfig
read -ra pkg_cflags <<<"$(pkg-config --cflags keepvault)"
read -ra pkg_libs <<<"$(pkg-config --libs keepvault)"
"$cc" -std=c11 -Wall -Wextra -Werror "${pkg_cflags[@]}" "$examples/linked_host.c" "${pkg_libs[@]}" \
  -Wl,-rpath,"$(pkg-config --variable=libdir keepvault)" -o "$work/pkg_config_host"
run_host pkg-config "$work/pkg_config_host"

"$cc" -std=c11 -Wall -Wextra -Werror -I "$prefix/include" "$examples/linked_host.c" -L "$libdir" -lkeepvault \
  -Wl,-rpath,"$libdir" -o "$work/plain_host"
run_host plain "$work/plain_host"
