#!/usr/bin/env bash
# The scripts as a user meets them: boot.sh, tools/image.sh, test.sh and
# tests/fuzz/fuzz.sh, one row a case: what is run, the exit status, a word
# of what it says, and the files that must stay as they were.
#   scripts_test.sh SOURCE_DIR BUILD_DIR
# boot.sh rebuilds BUILD_DIR (a no-op once it is built), so ctest runs this
# alone.
set -u
src=$1 build=$2
standin=$build/target/tests/standin/standin
failed=0 passed=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export BUILD=$build

sums() { for f in "$@"; do sha256sum "$f" 2>/dev/null || echo "absent $f"; done; }

# row EXIT WORD "KEEP..." -- COMMAND...   (run from $scratch/cwd)
row() {
  local want=$1 word=$2 keep=$3; shift 4
  local before after said got
  before=$(sums $keep)
  said=$(cd "$scratch/cwd" && "$@" 2>&1); got=$?
  after=$(sums $keep)
  if [ "$got" -ne "$want" ] || [[ "$said" != *"$word"* ]] || [ "$before" != "$after" ]; then
    echo "FAIL: $*: exit $got (want $want), wanted '$word'"
    [ "$before" != "$after" ] && echo " changed: $(diff <(echo "$before") <(echo "$after") | grep '^>')"
    echo "$said" | head -n 20 | sed 's/^/ | /'
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
}

# An earlier boot's outputs, which a failed run must leave alone.
mkdir -p "$scratch/cwd" "$scratch/out"
out=$scratch/out
for f in standin-kernel.bin loader.bin boot.elf; do echo "earlier $f" > "$out/$f"; done
earlier="$out/standin-kernel.bin $out/loader.bin $out/boot.elf"
cp "$standin.bin" "$scratch/kernel.bin"
cp "$standin.elf" "$scratch/kernel"       # an ELF, named like a raw image
printf '\x00\x00\x00\x0d' > "$scratch/break.bin"   # break: the kernel faults
boot=$src/boot.sh image=$src/tools/image.sh

row 0 "usage: ./boot.sh" "" -- "$boot" --help
row 0 "Exit status" "" -- "$boot" -h
row 2 "unknown option --kernel" "$earlier" -- env OUT="$out" "$boot" --kernel
row 2 "one kernel at most" "$earlier" -- env OUT="$out" "$boot" a b
row 2 "no kernel image at" "$earlier" -- env OUT="$out" "$boot" "$scratch/none.bin"
for size in abc -5 0 1e5 " 7"; do
  row 2 "KERNEL_SIZE takes a decimal number of bytes, not '$size'" "$earlier" -- \
    env OUT="$out" KERNEL_SIZE="$size" "$boot"
done
row 2 "the most the stand-in can be grown to here" "$earlier" -- env OUT="$out" KERNEL_SIZE=999999999 "$boot"
row 2 "--ram-size takes a size" "$earlier" -- env OUT="$out" RAM_SIZE=lots "$boot" "$scratch/kernel.bin"
row 5 "is an ELF file" "$earlier" -- env OUT="$out" "$boot" "$scratch/kernel"
row 5 "too small for the loader itself" "$earlier" -- env OUT="$out" RAM_SIZE=16M "$boot" "$scratch/kernel.bin"
# The verdicts pass through, apart from every failed pack.
row 0 "Stand-in kernel: a0=00000000" "" -- env OUT=rel "$boot" "$scratch/kernel.bin"
[ -f "$scratch/cwd/rel/boot.elf" ] || { echo "FAIL: OUT=rel did not land where the user stands"; failed=$((failed + 1)); }
row 0 "Stand-in kernel" "" -- env OUT="$scratch/grown" KERNEL_SIZE=70000 RAM_SIZE=0x2000000 "$boot"
[ "$(stat -c %s "$scratch/grown/standin-kernel.bin")" = 70000 ] || { echo "FAIL: KERNEL_SIZE=70000"; failed=$((failed + 1)); }
row 2 "break" "" -- env OUT="$scratch/o2" "$boot" "$scratch/break.bin"
row 4 "--ram takes a multiple of 4K up to 384M, not '1024M'" "" -- env OUT="$scratch/o2" RAM_SIZE=1024M "$boot" "$scratch/kernel.bin"

row 0 "usage: tools/image.sh" "" -- "$image" --help
row 0 "usage: tools/image.sh" "" -- "$image" -h
row 2 "give BUILD and OUT" "" -- "$image"
row 2 "give BUILD and OUT" "" -- "$image" "$build"
row 2 "give BUILD and OUT" "" -- "$image" "$build" "$out" a b
row 2 "unknown option -x" "$earlier" -- "$image" -x "$build" "$out"
row 1 "build first" "" -- "$image" "$scratch/nobuild" "$scratch/made"
[ ! -e "$scratch/made" ] || { echo "FAIL: image.sh made an out folder without a build"; failed=$((failed + 1)); }
row 2 "not '0'" "$earlier" -- env KERNEL_SIZE=0 "$image" "$build" "$out"

row 0 "usage: ./test.sh" "" -- "$src/test.sh" --help
row 2 "takes no arguments" "" -- "$src/test.sh" --all

fuzz=$src/tests/fuzz/fuzz.sh
row 2 "a whole number of seconds" "" -- "$fuzz" "$build" abc
row 2 "a whole number of seconds" "" -- "$fuzz" "$build" 0
row 2 "a whole number of seconds" "" -- "$fuzz" "$build"
rm -f "$build"/tests/fuzz/fuzz-*.log
row 0 "" "" -- "$fuzz" "$build" 2 -jobs=2 -workers=2
if ls "$scratch"/cwd/fuzz-*.log >/dev/null 2>&1 || ! ls "$build"/tests/fuzz/fuzz-0.log >/dev/null 2>&1; then
  echo "FAIL: fuzz.sh -jobs: logs not under the build folder"; failed=$((failed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
