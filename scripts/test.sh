#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: optimised, then under the address
# and undefined-behaviour sanitizers; after the optimised run, builds the Debian package and runs
# the installed program once; runs the tests of the threaded paths under the thread sanitizer;
# with clang present, fuzzes every target for a short bounded time as well. Exits non-zero when
# anything fails.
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
# Only the tests that run threads, labelled tsan in tests/CMakeLists.txt; the sanitizer writes
# what it finds, from the programs the tests start as well, into the log folder.
echo "== tests (tsan)"
scripts/build.sh tsan kora-hcl-check tovra-hostsim tests_app tests_hcl tests_support tests_e2e
tsan_logs=$(mktemp -d)
TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp log_path=$tsan_logs/report" \
  ctest --test-dir build-tsan --output-on-failure -j "$(nproc)" -L tsan
if compgen -G "$tsan_logs/report.*" >/dev/null; then
  cat "$tsan_logs"/report.*
  echo "thread sanitizer reports above" >&2
  exit 1
fi
rm -rf "$tsan_logs"
if command -v clang++ >/dev/null; then
  echo "== fuzzing"
  # A target joins this list once a longer run of scripts/fuzz.sh has found nothing in it, so CI
  # catches a relapse without being the first to fuzz a new parser.
  for target in CommandLine HclList HmsgCatalog HostFixture HostsFile HostVisit HttpAnswer KnownHosts \
    KoraHealthConfigs KoraHpssacliParser KoraIsdct KoraMicronRssdm MergedResults OrvelInventory \
    PreviousResults QuibDevicePathList ReleaseName SoapAnswer StressOptions TarExtract Waivers; do
    scripts/fuzz.sh "$target" 20
  done
fi
