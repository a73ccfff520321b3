#!/bin/sh
# Builds TevrinDll and runs the whole test suite on a fresh Debian machine:
#   1. native build (gcc) and its tests,
#   2. the same tests (and the fuzz corpora) under AddressSanitizer +
#      UndefinedBehaviorSanitizer (clang, libFuzzer),
#   3. the Windows DLL and test suite cross-built with MinGW-w64, run under Wine
#      on the installed (stripped) DLL;
# every build with -Werror (TEVRIN_WERROR). After the native and the Windows
# build, the installed package must be stripped and is built against by the
# consumer project of tests/consumer, and a second build of the library from
# a copy of the sources elsewhere must give the same bytes. The demo runs on
# its small data set, and the Windows host under Wine must print the Linux
# host's scores on those recordings. Every benchmark program runs once on a
# tiny budget.
# Installs the Debian packages it needs with apt-get when they are missing.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out="${TEVRIN_BUILD_DIR:-$root/build}"
jobs=$(nproc 2>/dev/null || echo 8)

packages="cmake ninja-build g++ clang libclang-rt-dev googletest libbenchmark-dev \
  g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 wine wine64 \
  libfftw3-dev libopenblas-dev libeigen3-dev libsoxr-dev libsamplerate0-dev libspeexdsp-dev python3 \
  pkg-config libsndfile1-dev espeak-ng sox"
# shellcheck disable=SC2086
sh "$root/tools/install-packages.sh" $packages

step() { echo; echo "== $*"; }

step "native build and tests"
cmake -S "$root" -B "$out/native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEVRIN_BENCH=ON \
  -DTEVRIN_WERROR=ON >/dev/null
ninja -C "$out/native" -j "$jobs" >/dev/null
(cd "$out/native" && ctest -j "$jobs" --output-on-failure)
step "installed package (native)"
sh "$root/tools/check-install.sh" "$out/native"
step "reproducible build (native)"
sh "$root/tools/check-reproducible.sh" "$out/native"

step "demo (small data set)"
sh "$root/tools/run-demo.sh" --small

step "AddressSanitizer + UndefinedBehaviorSanitizer"
CC=clang CXX=clang++ cmake -S "$root" -B "$out/asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTEVRIN_SANITIZE=ON -DTEVRIN_FUZZ=ON -DTEVRIN_WERROR=ON >/dev/null
ninja -C "$out/asan" -j "$jobs" >/dev/null
(cd "$out/asan" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest -j "$jobs" --output-on-failure)

step "Windows DLL (MinGW-w64) under Wine"
cmake -S "$root" -B "$out/mingw" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTEVRIN_WERROR=ON >/dev/null
rm -f "$out/mingw/bin/TevrinDll.dll"  # an installed copy from a run before: link it anew
ninja -C "$out/mingw" -j "$jobs" >/dev/null
TEVRIN_WINEPREFIX="$out/mingw/wineprefix"
export TEVRIN_WINEPREFIX
if [ ! -f "$TEVRIN_WINEPREFIX/system.reg" ]; then
  WINEPREFIX="$TEVRIN_WINEPREFIX" WINEDEBUG=-all wineboot -i >/dev/null 2>&1 || true
fi
step "installed package (Windows)"
sh "$root/tools/check-install.sh" "$out/mingw" "$root/cmake/mingw-w64.cmake"
step "reproducible build (Windows)"
sh "$root/tools/check-reproducible.sh" "$out/mingw" "$root/cmake/mingw-w64.cmake"
step "the Windows tests under Wine, on the installed DLL"
# The hosts and tests load TevrinDll.dll from beside them: the shipped,
# stripped file goes there (its symbol file with it, for a debugger).
cp "$out/mingw/stage/bin/TevrinDll.dll" "$out/mingw/stage/bin/TevrinDll.dll.debug" "$out/mingw/bin/"
(cd "$out/mingw" && ctest -j "$jobs" --output-on-failure)
step "demo: the Windows host under Wine against the Linux host"
python3 "$root/tests/host/host_wine.py" "$out/demo/bin/tevrin_host" "$out/demo/bin/demo.mdl.kbin" \
  "$out/mingw/bin/tevrin_host.exe" "$root/tools/wine-run.sh" "$out/mingw/demo_wine" \
  --demo "$out/demo/data-small" >"$out/mingw/demo_wine.log" 2>&1 || { cat "$out/mingw/demo_wine.log"; exit 1; }
echo "the same ids, decisions and scores (log: $out/mingw/demo_wine.log)"

step "benchmarks: one smoke run each"
sh "$root/tools/bench-smoke.sh" "$out/native" "$out/mingw"
