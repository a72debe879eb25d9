#!/usr/bin/env bash
# Builds a boot image from a kernel and boots it in the board simulator.
# See usage below.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

usage() {
  cat <<'TXT'
usage: ./boot.sh [KERNEL]        (or KERNEL=path/to/kernel.bin ./boot.sh)
Builds the project, packs KERNEL (a raw image linked for 0x80060000) into
OUT/loader.bin and OUT/boot.elf, and boots OUT/boot.elf in the board
simulator: the serial console on stdout, the verdict on stderr. Without
KERNEL it packs the stand-in kernel, grown to KERNEL_SIZE bytes.
  KERNEL_SIZE  the stand-in's size: a decimal number of bytes, from 1 to the
               most the cross libraries here can fill; default 15824597
  RAM_SIZE     the board's RAM, for the packer's check and the simulator
               (bytes, 0x hex, K or M); default 32M. The boot needs RAM from
               physical 0 to the loader's workspace above 0x81800000: with
               32M the raw image can be at most about 8.3 MB
  OUT          the outputs' folder, from where you stand; default out/ here
  BUILD        the build folder, in this folder; default build
Exit status: the simulator's verdict, 0 the kernel ran and halted, 1 the
loader halted, 2 a fault, 3 the instruction budget used up, 4 the image
could not be loaded; 2 also for bad usage (with this text); 5 no boot image
was made (the build failed, or vpack refused the kernel and said why).
TXT
}
bad_usage() {
  echo "boot.sh: $1" >&2
  usage >&2
  exit 2
}

case $# in
  0) ;;
  1) case $1 in
       -h|--help) usage; exit 0 ;;
       -*) bad_usage "unknown option $1" ;;
     esac ;;
  *) bad_usage "one kernel at most" ;;
esac
kernel=${1:-${KERNEL:-}}
if [ -n "$kernel" ]; then
  [ -e "$kernel" ] || bad_usage "no kernel image at $kernel"
  kernel=$(realpath "$kernel")
fi
if [ -n "${KERNEL_SIZE:-}" ] && ! [[ $KERNEL_SIZE =~ ^[1-9][0-9]{0,8}$ ]]; then
  bad_usage "KERNEL_SIZE takes a decimal number of bytes, not '$KERNEL_SIZE'"
fi
out=$(realpath -m -- "${OUT:-$here/out}")
cd "$here"
build=${BUILD:-build}

tools/build.sh >/dev/null || { echo "boot.sh: the build failed" >&2; exit 5; }
status=0
tools/image.sh "$build" "$out" "$kernel" || status=$?
case $status in
  0) ;;
  2) exit 2 ;;   # KERNEL_SIZE or RAM_SIZE, said above
  *) echo "boot.sh: no boot image made" >&2; exit 5 ;;
esac
exec "$build/sim/vsim" ${RAM_SIZE:+--ram "$RAM_SIZE"} "$out/boot.elf"
