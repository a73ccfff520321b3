#!/bin/sh
# Objects compiled for a wider instruction set may define no weak (inline or
# template) symbol outside their level's namespace: the linker keeps one copy
# of each such symbol, and a copy compiled with AVX instructions could end up
# serving baseline code.
set -eu
build="$1"
bad=0
checked=0
for o in $(find "$build" -path '*CMakeFiles*' \( -name '*_sse41.cpp.o' -o -name '*_avx2.cpp.o' -o -name '*_avx512.cpp.o' \)); do
  case "$o" in
    *_sse41.cpp.o) ns=nn_sse41 ;;
    *_avx2.cpp.o) ns=nn_avx2 ;;
    *_avx512.cpp.o) ns=nn_avx512 ;;
  esac
  case "$o" in
    */resample.dir/*|*/foundation.dir/*) ns="${ns#nn_}" ;;  # other subsystems name the level alone
  esac
  checked=$((checked + 1))
  leaks=$(nm -C --defined-only "$o" | awk '$2 ~ /^[WVu]$/ { $1=""; $2=""; sub(/^  /, ""); print }' |
          grep -v -e "^$ns::" -e "[ (<]$ns::" -e "^typeinfo" -e "^vtable" -e "^DW.ref" || true)
  if [ -n "$leaks" ]; then
    echo "$o defines shared symbols outside $ns:"; printf '  %s\n' "$leaks"; bad=1
  fi
done
echo "checked $checked objects"
[ "$bad" = 0 ] && echo "1 passed, 0 failed" || { echo "0 passed, 1 failed"; exit 1; }
