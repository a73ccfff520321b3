#!/bin/sh
# Installs a configured and built TevrinDll build tree into a staging prefix,
# checks the installed files and builds and runs the consumer project of
# tests/consumer against it.
#   check-install.sh BUILD_DIR [TOOLCHAIN_FILE]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
toolchain="${2:-}"
stage="$build/stage"
rm -rf "$stage" "$build/consumer"
cmake --install "$build" --prefix "$stage" >/dev/null

if [ -n "$toolchain" ]; then
  files="bin/TevrinDll.dll lib/libTevrinDll.dll.a lib/TevrinDll.def"
else
  files="lib/libTevrinDll.so"
fi
for f in include/TevrinDll.h lib/cmake/TevrinDll/TevrinDllConfig.cmake \
         lib/cmake/TevrinDll/TevrinDllConfigVersion.cmake lib/pkgconfig/TevrinDll.pc $files; do
  [ -f "$stage/$f" ] || { echo "check-install: $f was not installed" >&2; exit 1; }
done

# The shipped library is stripped (no symbol table, no debug sections) and
# names its symbol file beside it; its exports and imports are the checked ones.
if [ -n "$toolchain" ]; then
  lib="$stage/bin/TevrinDll.dll"; objdump=x86_64-w64-mingw32-objdump
else
  lib="$stage/lib/libTevrinDll.so"; objdump=objdump
fi
[ -f "$lib.debug" ] || { echo "check-install: $lib.debug was not installed" >&2; exit 1; }
sections=$($objdump -h "$lib")
syms=$($objdump -t "$lib" 2>&1 | awk 'f && NF && !/^no symbols/ {n++} /^SYMBOL TABLE:/ {f=1} END {print n+0}')
if [ "$syms" != 0 ] || printf '%s\n' "$sections" | grep -q '\.debug_'; then
  echo "check-install: $lib is not stripped ($syms symbols)" >&2; exit 1
fi
printf '%s\n' "$sections" | grep -q '\.gnu_debuglink' ||
  { echo "check-install: $lib names no symbol file" >&2; exit 1; }
sh "$root/tools/check-exports.sh" "$lib" "$root/engine/TevrinDll.def" | grep -v passed
echo "installed: $(basename "$lib") stripped, $(wc -c <"$lib") bytes (build tree: $(wc -c <"$build/bin/$(basename "$lib")") bytes)"

# Only the staged package may be found, not one installed on this machine.
PKG_CONFIG_PATH="$stage/lib/pkgconfig"
PKG_CONFIG_LIBDIR="$stage/lib/pkgconfig"
export PKG_CONFIG_PATH PKG_CONFIG_LIBDIR
set -- -S "$root/tests/consumer" -B "$build/consumer" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$stage" -DCMAKE_FIND_PACKAGE_PREFER_CONFIG=ON
if [ -n "$toolchain" ]; then
  # The toolchain confines searches to its root: the stage becomes a root too.
  mkdir -p "$build/consumer"
  printf 'include("%s")\nlist(APPEND CMAKE_FIND_ROOT_PATH "%s")\n' "$toolchain" "$stage" \
    >"$build/consumer/toolchain.cmake"
  set -- "$@" -DCMAKE_TOOLCHAIN_FILE="$build/consumer/toolchain.cmake"
fi
cmake "$@" >/dev/null
ninja -C "$build/consumer" >/dev/null
(cd "$build/consumer" && ctest --output-on-failure)
