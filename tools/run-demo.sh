#!/bin/sh
# The demo: installs the Debian packages it needs (apt-get, when missing),
# builds the library and the sample host, generates the demo data and runs
# the host: enroll two synthetic voices, then detect over held-out sentences
# of those two and of a third, not enrolled voice, at 16 kHz and at 48 kHz.
#   run-demo.sh [--small]
# --small: the short data set of make-demo-data.sh (no third voice), in
# data-small/ beside data/; CI runs it so.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${TEVRIN_BUILD_DIR:-$root/build}/demo"
jobs=$(nproc 2>/dev/null || echo 4)
small=${1:-}
case "$small" in
  "") data="$build/data" ;;
  --small) data="$build/data-small" ;;
  *) echo "usage: run-demo.sh [--small]" >&2; exit 2 ;;
esac

packages="cmake ninja-build g++ pkg-config libsndfile1-dev espeak-ng sox"
# shellcheck disable=SC2086
sh "$root/tools/install-packages.sh" $packages

echo "== building the library and the host"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEVRIN_TESTS=OFF >/dev/null
ninja -C "$build" -j "$jobs" TevrinDll tevrin_host demo_weights >/dev/null

echo "== generating the demo data"
# shellcheck disable=SC2086
sh "$root/tools/make-demo-data.sh" "$data" "$build/bin/demo.mdl.kbin" $small

cd "$data"
for rate in 16 48; do
  echo
  if [ -e wav$rate/carl-test1.wav ]; then
    echo "== ${rate} kHz: id 1 = adam, id 2 = beth; carl is not enrolled"
  else
    echo "== ${rate} kHz: id 1 = adam, id 2 = beth"
  fi
  rm -f x/train.data
  "$build/bin/tevrin_host" --time --enroll 1 wav$rate/adam-enroll.wav --enroll 2 wav$rate/beth-enroll.wav \
    --detect wav$rate/*-test*.wav
done
echo
echo "The network weights and back-end tables are untrained test data: the scores"
echo "show the pipeline working, not how well speakers are told apart."
