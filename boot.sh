#!/usr/bin/env bash
# Builds a boot image from a kernel and boots it in the board simulator.
#   ./boot.sh [path/to/kernel.bin]      (or KERNEL=path/to/kernel.bin ./boot.sh)
# Without a kernel it packs the stand-in kernel. Outputs: out/loader.bin, out/boot.elf.
set -euo pipefail
kernel=${1:-${KERNEL:-}}
if [ -n "$kernel" ]; then
  [ -f "$kernel" ] || { echo "boot.sh: no kernel image at $kernel" >&2; exit 1; }
  kernel=$(realpath "$kernel")
fi
cd "$(dirname "$0")"
tools/build.sh >/dev/null
build=${BUILD:-build} out=${OUT:-out}
tools/image.sh "$build" "$out" "$kernel"
exec "$build/sim/vsim" "$out/boot.elf"
