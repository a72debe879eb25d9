#!/usr/bin/env bash
# Builds a boot image from a kernel and boots it in the board simulator.
#   ./boot.sh [path/to/kernel.bin]      (or KERNEL=path/to/kernel.bin ./boot.sh)
# Without a kernel it packs the stand-in kernel. Outputs: out/loader.bin, out/boot.elf.
set -euo pipefail
cd "$(dirname "$0")"
kernel=${1:-${KERNEL:-}}
[ -z "$kernel" ] || kernel=$(realpath "$kernel")
tools/build.sh >/dev/null
build=${BUILD:-build} out=${OUT:-out}
tools/image.sh "$build" "$out" "$kernel"
exec "$build/sim/vsim" "$out/boot.elf"
