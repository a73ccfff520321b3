#!/bin/sh
# Builds the library a second time, from a copy of the sources at another path
# into a fresh build directory, installs it and compares the installed
# (stripped) library and its symbol file byte for byte with those that
# check-install.sh staged from BUILD_DIR: no time stamp and no source or build
# path may reach the binaries.
#   check-reproducible.sh BUILD_DIR [TOOLCHAIN_FILE]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
toolchain="${2:-}"
jobs=$(nproc 2>/dev/null || echo 8)
work="$build/repro"
rm -rf "$work"
mkdir -p "$work/sources"

# the tracked and the new, not ignored files as they are in the working tree
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  # not the build trees, should they sit in the checkout unignored
  outdir=$(dirname "$build")
  case "$outdir/" in "$root"/?*) skip="${outdir#"$root"/}/" ;; *) skip="//" ;; esac
  (cd "$root" && git ls-files --cached --others --exclude-standard | grep -v "^$skip" |
    tr '\n' '\0' | xargs -0 cp --parents -t "$work/sources" 2>/dev/null) || true
else
  tar -C "$root" --exclude=./build --exclude="./$(basename "$build")" -cf - . | tar -C "$work/sources" -xf -
fi

set -- -S "$work/sources" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEVRIN_TESTS=OFF
if [ -n "$toolchain" ]; then
  set -- "$@" -DCMAKE_TOOLCHAIN_FILE="$work/sources/cmake/$(basename "$toolchain")"
fi
cmake "$@" >/dev/null
ninja -C "$work/build" -j "$jobs" TevrinDll >/dev/null
cmake --install "$work/build" --prefix "$work/stage" >/dev/null

if [ -n "$toolchain" ]; then lib=bin/TevrinDll.dll; else lib=lib/libTevrinDll.so; fi
# the installed files and the unstripped one of the build tree
name=$(basename "$lib")
for pair in "stage/$lib stage/$lib" "stage/$lib.debug stage/$lib.debug" "bin/$name build/bin/$name"; do
  set -- $pair
  [ -f "$build/$1" ] || { echo "check-reproducible: no $build/$1 (run check-install.sh first)" >&2; exit 1; }
  cmp "$build/$1" "$work/$2" ||
    { echo "check-reproducible: $build/$1 and $work/$2 differ" >&2; exit 1; }
done
echo "reproducible: $name (installed, its .debug and unstripped) from $root and from $work/sources"
rm -rf "$work"
