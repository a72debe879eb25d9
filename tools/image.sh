#!/usr/bin/env bash
# Builds OUT/loader.bin and OUT/boot.elf from a kernel image.
#   tools/image.sh BUILD OUT [KERNEL]
# Without KERNEL it packs the stand-in kernel, grown to KERNEL_SIZE bytes
# (default 15824597, the size of a real kernel) with big-endian MIPS code,
# so the boot does a real kernel's work.
set -euo pipefail
build=$1 out=$2 kernel=${3:-}
mkdir -p "$out"
if [ -z "$kernel" ]; then
  kernel=$out/standin-kernel.bin
  "$(dirname "$0")/mips-kernel.sh" "$kernel" "${KERNEL_SIZE:-15824597}" "$build/target/tests/standin/standin.bin"
fi
"$build/image/vpack" "$kernel" --out-dir "$out"
