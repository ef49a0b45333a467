#!/usr/bin/env bash
# Builds and runs the list benchmark: a fresh-process install of the shared 20 MB feed against a
# bare simdjson parse and Python's json on the same file. Extra arguments go to the benchmark
# (e.g. --benchmark_filter=FreshInstall); KORA_HCL_BENCH_LIST names another list (.json or .gz).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target HclListBench
build/bench/HclListBench "$@"
