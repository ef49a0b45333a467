#!/usr/bin/env bash
# Reproduces every figure of docs/performance.md: builds the program, the simulator and the
# benchmarks (optimised, two jobs), generates lists of about 5, 20 and 50 MB once, then runs
#   HclListBench        fresh-process install of the shared 22 MB feed and the generated lists,
#                       each against a bare simdjson parse and Python's json in the same iteration
#   HclCheckBench       the check and the rendering of one host of 24 controllers
#   SoapRoundTripBench  management API calls against a simulated host on loopback
#   soap-parse-once     peak memory of one answer near the 64 MiB cap, for each shape it knows
#   FleetBench          the whole program over 1 and 50 simulated hosts one after another, 200
#                       with --parallel 8 and 32 and 1000 (from a --hosts-file) with 32, the
#                       hosts answering after 20 ms and shaking hands after 5 ms, with the served
#                       22 MB list, against a bare client replaying its requests as many hosts
#                       at once; processor time, peak memory, descriptors and report size
#   reportTiming.mjs    each fleet report in headless Chromium: load, first paint, a tab switch,
#                       a sort of the overview and, when it is paged, "Show all"
# The machine's load is printed before and after; the results also go to build/bench-results.txt.
# Extra arguments go to every benchmark (e.g. --benchmark_repetitions=3).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORA_TESTS=ON -DKORA_BENCH=ON -DKORA_WERROR=ON >/dev/null
ninja -C build -j2 kora-hcl-check tovra-hostsim HclListBench HclCheckBench SoapRoundTripBench \
  soap-parse-once FleetBench

lists=build/bench-lists
mkdir -p "$lists"
generated=()
for size in 5:0.1445 20:0.578 50:1.445; do
  file="$lists/generated-${size%%:*}mb.json"
  [ -s "$file" ] || python3 scripts/gen-hcl-list.py --scale "${size##*:}" "$file"
  generated+=("$file")
done

{
  echo "machine: $(nproc) cores, $(uname -sr)"
  echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  KORA_HCL_BENCH_LISTS=$(IFS=:; echo "${generated[*]}") build/bench/HclListBench "$@"
  build/bench/HclCheckBench "$@"
  build/bench/SoapRoundTripBench "$@"
  for shape in rows props objects strings nils fields refs nested; do
    echo "soap-parse-once $shape 60: $(build/bench/soap-parse-once "$shape" 60 2>&1 | tail -1)"
  done
  build/bench/FleetBench "$@"
  # The fleet runs' reports (kept as build/fleet-report-<N>-hosts.html) in headless Chromium.
  for report in build/fleet-report-*-hosts.html; do
    node tests/browser/reportTiming.mjs "$report"
  done
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
} 2>&1 | tee build/bench-results.txt
