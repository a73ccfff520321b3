#!/bin/sh
# Runs a Windows test executable under Wine with a prefix kept in the build tree.
: "${WINEPREFIX:=${TEVRIN_WINEPREFIX:-$PWD/wineprefix}}"
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"
