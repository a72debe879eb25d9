#!/usr/bin/env bash
# Builds OUT/loader.bin and OUT/boot.elf from a kernel image with BUILD's
# vpack. See usage below.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

usage() {
  cat <<'TXT'
usage: tools/image.sh BUILD OUT [KERNEL]
Packs KERNEL, a raw image linked for 0x80060000, into OUT/loader.bin and
OUT/boot.elf with BUILD/image/vpack. Without KERNEL it packs the stand-in
kernel, grown with big-endian MIPS code to KERNEL_SIZE bytes, as
OUT/standin-kernel.bin.
  KERNEL_SIZE  the stand-in's size: a decimal number of bytes, from 1 to the
               most the cross libraries on this machine can fill (said when
               exceeded); default 15824597, a real kernel's size
  RAM_SIZE     the board's RAM for the packer's check (vpack --ram-size:
               bytes, 0x hex, K or M); default 32M
Exit status: 0 packed, 1 refused or failed (vpack's message on stderr),
2 bad usage.
TXT
}
bad_usage() {
  echo "image.sh: $1" >&2
  usage >&2
  exit 2
}

for a in "$@"; do
  case $a in
    -h|--help) usage; exit 0 ;;
    -*) bad_usage "unknown option $a" ;;
  esac
done
[ $# -ge 2 ] && [ $# -le 3 ] || bad_usage "give BUILD and OUT, and at most one KERNEL"
build=$1 out=$2 kernel=${3:-}
vpack=$build/image/vpack
[ -x "$vpack" ] || { echo "image.sh: no vpack in $build: build first (tools/build.sh)" >&2; exit 1; }

if [ -z "$kernel" ]; then
  standin=$build/target/tests/standin/standin.bin
  size=${KERNEL_SIZE:-15824597}
  most=$("$here/mips-kernel.sh" --most "$standin")
  [ "$most" -le 24772608 ] || most=24772608   # the loader's own limit, 0x17a0000
  if ! [[ $size =~ ^[1-9][0-9]{0,8}$ ]] || [ "$size" -gt "$most" ]; then
    echo "image.sh: KERNEL_SIZE takes a decimal number of bytes from 1 to $most (the most the stand-in can be grown to here), not '$size'" >&2
    exit 2
  fi
  mkdir -p "$out"
  kernel=$out/standin-kernel.bin
  "$here/mips-kernel.sh" "$kernel" "$size" "$standin"
fi
mkdir -p "$out"
exec "$vpack" "$kernel" --out-dir "$out" ${RAM_SIZE:+--ram-size "$RAM_SIZE"}
