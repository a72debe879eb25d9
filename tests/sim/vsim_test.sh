#!/usr/bin/env bash
# vsim's command line, one row a case: the exit status, a word of the first
# line of stderr (the verdict, or the refusal), what stdout must hold, the
# arguments.   vsim_test.sh VSIM VPACK PROGRAM_DIR
set -u
vsim=$1 vpack=$2 progs=$3
failed=0 passed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Boot images of the test kernels, packed as a user would.
printf '\0' >"$work/zero.bin"
for kernel in "$work/zero.bin" "$progs"/{jump,overwrite,rewrite}_kernel.bin; do
  name=$(basename "$kernel" .bin)
  "$vpack" "$kernel" --out-dir "$work/$name" >/dev/null || { echo "FAIL: vpack $kernel"; exit 1; }
done
jump=$work/jump_kernel/boot.elf
# The loader's image at its link address: [0x81800000, loader_end).
loader_end=$((0x81800000 + $(stat -c %s "$work/jump_kernel/loader.bin")))
last_word=$(printf '0x%x' $(((loader_end - 1) & ~3)))
past_end=$(printf '0x%x' $(((loader_end + 3) & ~3)))
: >"$work/empty.bin"
mkdir "$work/adir"

# expect RC WORD STDOUT -- ARGS...   (a WORD of "!text": the line must not hold text)
expect() {
  local rc=$1 word=$2 out=$3; shift 4
  local got_out got_rc first seen
  got_out=$("$vsim" "$@" 2>"$work/err"); got_rc=$?
  first=$(head -n 1 "$work/err")
  if [[ "$word" == '!'* ]]; then [[ "$first" != *"${word#!}"* ]]; else [[ "$first" == *"$word"* ]]; fi; seen=$?
  if [ "$got_rc" -ne "$rc" ] || [ "$seen" -ne 0 ] || [[ "$got_out" != *"$out"* ]]; then
    echo "FAIL: vsim $*: exit $got_rc (want $rc)"; echo " stdout: $got_out"; echo " stderr: $(cat "$work/err")"
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
}

line="Stand-in kernel: a0=00000001 a1=ffffffff a2=00000000 a3=80060000 sp=8180fff0"
# Verdicts.
expect 0 "kernel entered at 0x80060000: a0=0x00000001 a1=0xffffffff a2=0x00000000 a3=0x80060000 sp=0x8180fff0; then kernel halted" "$line" \
  -- --a0 1 --a1 0xffffffff --a3 0x80060000 "$progs/mini_loader.elf"
expect 0 "kernel halted" "$line" -- --raw --at 0x81800000 --a0 1 --a1 4294967295 --a3 0x80060000 "$progs/mini_loader.bin"
expect 0 "kernel entered" "" -- --stop-at-entry "$progs/mini_loader.elf"
expect 0 "kernel halted at pc" "Stand-in" -- --entry 0 "$progs/mini_loader.elf"
expect 1 "loader halted" "ok" -- "$progs/sim_cases.elf"
expect 1 "loader halted" "ok" -- --raw "$progs/sim_cases.bin"
expect 2 "reserved instruction" "" -- --a0 8 "$progs/sim_cases.elf"
expect 3 "budget" "" -- --a0 7 --budget 1000 "$progs/sim_cases.elf"
# The kernel back in the loader: never a second boot.
expect 2 "kernel ran into the loader at 0x818" "Starting kernel" -- "$work/zero/boot.elf"
expect 2 "kernel ran into the loader at 0x81800000" "" -- --a1 0x81800000 "$jump"
expect 2 "kernel ran into the loader at 0x81800100" "" -- --a1 0x81800100 "$jump"
expect 2 "kernel ran into the loader at $last_word" "" -- --a1 "$last_word" "$jump"
expect 2 "!ran into the loader" "" -- --a1 "$past_end" --fill 0xff "$jump"
expect 0 "kernel halted at pc 0x81800100" "" -- "$work/overwrite_kernel/boot.elf"
# A kernel that rewrites and calls its own code, with and without the
# traces that make the board drop and redo translations.
expect 0 "kernel halted" "ok" -- "$work/rewrite_kernel/boot.elf"
expect 0 "coherence: " "ok" -- --coherence "$work/rewrite_kernel/boot.elf"
expect 0 "cache 0x15" "ok" -- --trace-cache --trace-mtc0 --trace-sync "$work/rewrite_kernel/boot.elf"
# Past a full translation buffer, which the engine must flush cleanly.
expect 3 "instruction budget used up" "" -- --raw --budget 8000000 "$progs/fill_kernel.bin"
# Traces and checks.
expect 0 "incoherent line 0x80070000 fetched" "" -- --a0 12 --coherence "$progs/sim_cases.elf"
expect 1 "coherence: " "ok" -- --coherence "$progs/sim_cases.elf"
expect 1 "cache 0x15 0x80070020" "" -- --a0 11 --trace-cache "$progs/sim_cases.elf"
# Load errors.
expect 4 "cannot read" "" -- "$progs/no_such_file.elf"
expect 4 "is a directory" "" -- "$work/adir"
expect 4 "empty" "" -- --raw "$work/empty.bin"
expect 4 "needs 24580 KiB of RAM, the board has 16 MiB" "" -- --ram 16M "$progs/mini_loader.elf"
expect 2 "beyond the board's 24 MiB of RAM" "" -- --ram 24M "$jump"
# Options.
expect 0 "" "usage: vsim" -- --help
expect 0 "" "usage: vsim" -- -h
expect 4 "unknown option --bogus" "" -- --bogus "$progs/sim_cases.elf"
expect 4 "--at takes a word-aligned address" "" -- --raw --at 0x80060001 "$progs/sim_cases.bin"
expect 4 "--at takes a word-aligned address" "" -- --raw --at 0x00060000 "$progs/sim_cases.bin"
expect 4 "--at goes with --raw only" "" -- --at 0x80060000 "$progs/sim_cases.elf"
for bad in "--a0 0x100000000" "--a3 -1" "--status 1.5" "--config 0x" "--entry 12abc"; do
  expect 4 "${bad% *} takes a 32-bit value, not '${bad#* }'" "" -- $bad "$progs/sim_cases.elf"
done
expect 4 "--fill takes a byte from 0 to 255, not '256'" "" -- --fill 256 "$progs/sim_cases.elf"
expect 4 "--ram takes a multiple of 4K up to 384M, not '4096M'" "" -- --ram 4096M "$progs/sim_cases.elf"
expect 4 "--ram takes a multiple of 4K up to 384M, not '1000'" "" -- --ram 1000 "$progs/sim_cases.elf"
expect 4 "--ram takes a multiple of 4K up to 384M, not '0'" "" -- --ram 0 "$progs/sim_cases.elf"
expect 4 "--busy takes a count of polls" "" -- --busy -1 "$progs/sim_cases.elf"
expect 4 "--budget takes a count of instructions of at least 1, not '0'" "" -- --budget 0 "$progs/sim_cases.elf"
expect 4 "--budget takes a count of instructions of at least 1, not '1e20'" "" -- --budget 1e20 "$progs/sim_cases.elf"
expect 4 "missing value for --budget" "" -- "$progs/sim_cases.elf" --budget
# The values at the edges of their ranges are taken.
expect 1 "loader halted" "" -- --a0 6 --fill 255 --ram 384M --busy 4294967295 --budget 0xffffffffffffffff --a2 0xffffffff "$progs/sim_cases.elf"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
