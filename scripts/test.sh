#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: optimised, then under the address
# and undefined-behaviour sanitizers; after the optimised run, builds the Debian package and runs
# the installed program once; with clang present, fuzzes every target for a short bounded time as
# well. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/check-format.sh
for kind in release asan; do
  scripts/build.sh "$kind"
  dir=build; [ "$kind" = asan ] && dir=build-asan
  echo "== tests ($kind)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
  if [ "$kind" = release ]; then
    echo "== package"
    scripts/check-package.sh
  fi
done
if command -v clang++ >/dev/null; then
  echo "== fuzzing"
  # A target joins this list once a longer run of scripts/fuzz.sh has found nothing in it, so CI
  # catches a relapse without being the first to fuzz a new parser.
  for target in CommandLine HclList HmsgCatalog HostFixture HostVisit HttpAnswer \
    KoraHealthConfigs KoraHpssacliParser KoraIsdct KoraMicronRssdm QuibDevicePathList SoapAnswer \
    StressOptions TarExtract; do
    scripts/fuzz.sh "$target" 20
  done
fi
