#!/usr/bin/env bash
# Builds everything and runs every test.
set -euo pipefail
usage() {
  cat <<'TXT'
usage: ./test.sh
Installs the Debian packages that are missing, builds everything into BUILD
(default build/, in this folder) and runs every test with ctest.
Exit status: 0 every test passed, otherwise the build's or ctest's status.
TXT
}
case $# in
  0) ;;
  *) case $1 in
       -h|--help) usage; exit 0 ;;
       *) echo "test.sh: takes no arguments, not '$1'" >&2; usage >&2; exit 2 ;;
     esac ;;
esac
cd "$(dirname "$0")"
tools/build.sh
cd "${BUILD:-build}" && ctest --output-on-failure -j"$(nproc)"
