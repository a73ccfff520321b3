#!/bin/sh
# Checks that a library build exports exactly the names of the .def file and,
# for the Windows DLL, imports from exactly the DLLs of tools/dll-imports.allow
# and only functions listed there.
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
    # imports: exactly the DLLs of the allowlist, and only functions it names
    allow="$(dirname "$0")/dll-imports.allow"
    imp=$(printf '%s\n' "$dump" | awk '
      /^\tDLL Name: /{dll=tolower($3); next}
      dll!="" && /^\t[ \t]*[0-9a-f]+[ \t]+[0-9]+[ \t]+[A-Za-z_]/ {print dll, $3}' | LC_ALL=C sort -u)
    ok=$(grep -v '^#' "$allow" | grep . | LC_ALL=C sort -u)
    dlls=$(printf '%s\n' "$imp" | awk '{print $1}' | uniq | tr '\n' ' ')
    okdlls=$(printf '%s\n' "$ok" | awk '{print $1}' | uniq | tr '\n' ' ')
    if [ "$dlls" != "$okdlls" ]; then
      echo "imports from: $dlls- not the DLLs of $(basename "$allow"): $okdlls"; exit 1
    fi
    printf '%s\n' "$ok" > /tmp/allow.$$
    extra=$(printf '%s\n' "$imp" | LC_ALL=C comm -23 - /tmp/allow.$$); rm -f /tmp/allow.$$
    if [ -n "$extra" ]; then
      echo "imports outside $(basename "$allow"):"; printf '%s\n' "$extra" | sed 's/^/  /'; exit 1
    fi
    echo "imports: $(printf '%s\n' "$imp" | wc -l) functions from $dlls- all allowed"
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
