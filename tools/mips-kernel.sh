#!/usr/bin/env bash
# Writes a kernel-sized image of real big-endian MIPS code:
#   tools/mips-kernel.sh OUT SIZE [HEAD]
#   tools/mips-kernel.sh --most [HEAD]     prints the largest SIZE it can fill
# HEAD (e.g. the stand-in kernel) comes first; the rest is the cross
# toolchain's own libraries, in a fixed order, cut to SIZE bytes. OUT is
# replaced only by a whole image of SIZE bytes.
set -euo pipefail
export LC_ALL=C
libs() {
  find /usr/mips-linux-gnu/lib /usr/lib/gcc-cross/mips-linux-gnu -type f \
    \( -name '*.so*' -o -name '*.a' -o -name '*.o' \) | sort
}
if [ "${1:-}" = --most ]; then
  # shellcheck disable=SC2046
  cat "${2:-/dev/null}" $(libs) | wc -c
  exit 0
fi
out=$1 size=$2 head=${3:-/dev/null}
{ cat "$head"; for f in $(libs); do cat "$f"; done; } | head -c "$size" > "$out.tmp" || true
got=$(stat -c %s "$out.tmp")
if [ "$got" != "$size" ]; then
  echo "mips-kernel.sh: only $got bytes of MIPS code found, $size wanted" >&2
  rm -f "$out.tmp"; exit 1
fi
mv "$out.tmp" "$out"
