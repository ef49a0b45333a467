#!/usr/bin/env bash
# Builds the Debian package from the release build tree (build/; configured and built first only
# when it does not exist yet) and prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/CMakeCache.txt ] || scripts/build.sh release
cmake --build build --target kora-hcl-check kora-man-page >/dev/null
rm -rf build/package
if ! out=$(cd build && cpack -G DEB 2>&1); then
  echo "$out" >&2
  exit 1
fi
ls build/package/kora-hcl-check_*.deb
