#!/usr/bin/env bash
# Runs fuzz_decode of a host build for SECONDS, on the seed corpus and the
# corpus it has grown so far; more libFuzzer options may follow.
#   tests/fuzz/fuzz.sh BUILD SECONDS [libFuzzer options...]
# e.g. tests/fuzz/fuzz.sh build 3600 -jobs=8 -workers=8
# Everything it writes (corpus, artifacts, the fuzz-N.log of -jobs) goes
# under BUILD/tests/fuzz.
set -euo pipefail
usage() {
  echo "usage: tests/fuzz/fuzz.sh BUILD SECONDS [libFuzzer options...]   (SECONDS: 1 or more)"
}
case ${1:-} in -h|--help) usage; exit 0 ;; esac
if [ $# -lt 2 ] || ! [ -d "$1" ] || ! [[ $2 =~ ^[1-9][0-9]{0,8}$ ]]; then
  echo "fuzz.sh: give a build folder and a whole number of seconds, not '${1:-}' '${2:-}'" >&2
  usage >&2
  exit 2
fi
build=$(cd "$1" && pwd)/tests/fuzz
seconds=$2
shift 2
mkdir -p "$build/corpus" "$build/artifacts"
cd "$build"
# Inputs up to 64 KiB; one input may take 10 s at most before it counts as a hang.
exec "$build/clang/fuzz_decode" -max_total_time="$seconds" -timeout=10 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$@" \
  "$build/corpus" "$build/seeds"
