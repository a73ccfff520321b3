#!/bin/sh
# Checks that a library build exports exactly the names of the .def file and,
# for the Windows DLL, imports only from system DLLs.
set -eu
lib="$1"; def="$2"
want=$(sed -n 's/^  \([A-Za-z_0-9]*\) @[0-9]*$/\1/p' "$def" | LC_ALL=C sort)
case "$lib" in
  *.dll)
    dump=$(x86_64-w64-mingw32-objdump -p "$lib")
    # the name table in its stored order must already be byte-wise sorted
    names=$(printf '%s\n' "$dump" | awk '/\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&/^[ \t]*\[/{print $NF} t&&/^[ \t]*$/{t=0}')
    have=$(printf '%s\n' "$names" | LC_ALL=C sort)
    if [ "$names" != "$have" ]; then echo "export names not in byte-wise order"; exit 1; fi
    imports=$(printf '%s\n' "$dump" | sed -n 's/^[ \t]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
    for d in $imports; do
      case "$d" in
        kernel32.dll|user32.dll|advapi32.dll|msvcrt.dll|ntdll.dll|ucrtbase.dll|api-ms-win-*) ;;
        *) echo "unexpected import: $d"; exit 1 ;;
      esac
    done
    echo "imports: $imports" | tr '\n' ' '; echo
    ;;
  *)
    have=$(nm -D --defined-only "$lib" | awk '$2 ~ /[TtWiDdBbRr]/ {print $3}' | LC_ALL=C sort)
    ;;
esac
if [ "$have" != "$want" ]; then
  echo "exports differ:"; printf '%s\n' "$have" > /tmp/have.$$; printf '%s\n' "$want" > /tmp/want.$$
  diff /tmp/want.$$ /tmp/have.$$ || true; rm -f /tmp/have.$$ /tmp/want.$$
  exit 1
fi
echo "exports: $(printf '%s\n' "$have" | wc -l) names as in $(basename "$def")"
echo "1 passed, 0 failed"
