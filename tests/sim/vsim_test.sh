#!/usr/bin/env bash
# vsim's command line: exit status per verdict, serial stream on stdout,
# verdict and hand-off on stderr.   vsim_test.sh VSIM PROGRAM_DIR
set -u
vsim=$1 progs=$2
failed=0 passed=0
errfile=$(mktemp)
trap 'rm -f "$errfile"' EXIT

# expect RC STDOUT STDERR -- ARGS...
expect() {
  local rc=$1 out=$2 err=$3; shift 4
  local got_out got_err got_rc
  got_out=$("$vsim" "$@" 2>"$errfile"); got_rc=$?
  got_err=$(cat "$errfile")
  if [ "$got_rc" -ne "$rc" ] || [[ "$got_out" != *"$out"* ]] || [[ "$got_err" != *"$err"* ]]; then
    echo "FAIL: vsim $*: exit $got_rc (want $rc)"; echo " stdout: $got_out"; echo " stderr: $got_err"
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
}

line="Stand-in kernel: a0=00000001 a1=ffffffff a2=00000000 a3=80060000 sp=8180fff0"
expect 0 "$line" "kernel entered at 0x80060000: a0=0x00000001 a1=0xffffffff a2=0x00000000 a3=0x80060000 sp=0x8180fff0; then kernel halted" \
  -- --a0 1 --a1 0xffffffff --a3 0x80060000 "$progs/mini_loader.elf"
expect 0 "$line" "kernel halted" -- --raw --at 0x81800000 --a0 1 --a1 -1 --a3 0x80060000 "$progs/mini_loader.bin"
expect 0 "" "kernel entered" -- --stop-at-entry "$progs/mini_loader.elf"
expect 1 "ok" "loader halted" -- "$progs/sim_cases.elf"
expect 1 "ok" "loader halted" -- --raw "$progs/sim_cases.bin"
expect 2 "" "reserved instruction" -- --a0 8 "$progs/sim_cases.elf"
expect 3 "" "budget" -- --a0 7 --budget 1000 "$progs/sim_cases.elf"
expect 1 "" "incoherent line 0x80070000 fetched" -- --a0 12 --coherence "$progs/sim_cases.elf"
expect 1 "" "cache 0x15 0x80070020" -- --a0 11 --trace-cache "$progs/sim_cases.elf"
expect 4 "" "usage" -- --bogus "$progs/sim_cases.elf"
expect 4 "" "cannot read" -- "$progs/no_such_file.elf"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
