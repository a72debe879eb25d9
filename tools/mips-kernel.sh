#!/usr/bin/env bash
# Writes a kernel-sized image of real big-endian MIPS code:
#   tools/mips-kernel.sh OUT SIZE [HEAD]
# HEAD (e.g. the stand-in kernel) comes first; the rest is the cross
# toolchain's own libraries, in a fixed order, cut to SIZE bytes.
set -euo pipefail
out=$1 size=$2 head=${3:-/dev/null}
export LC_ALL=C
libs=$(find /usr/mips-linux-gnu/lib /usr/lib/gcc-cross/mips-linux-gnu -type f \
         \( -name '*.so*' -o -name '*.a' -o -name '*.o' \) | sort)
{ cat "$head"; for f in $libs; do cat "$f"; done; } | head -c "$size" > "$out.tmp" || true
if [ "$(stat -c %s "$out.tmp")" -ne "$size" ]; then
  echo "mips-kernel.sh: only $(stat -c %s "$out.tmp") bytes of MIPS code found, $size wanted" >&2
  rm -f "$out.tmp"; exit 1
fi
mv "$out.tmp" "$out"
