#!/usr/bin/env bash
# Configures and builds one tree. Usage: scripts/build.sh [release|asan|tsan|program] [TARGET...]
# "program" is the release tree without tests and benchmarks (the packages of scripts/setup.sh
# build suffice), and builds only the program and the simulated host unless targets are given.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
shift || true
targets=()
case "$kind" in
  release) dir=build; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORA_TESTS=ON -DKORA_BENCH=ON) ;;
  asan) dir=build-asan; flags=(-DCMAKE_BUILD_TYPE=Debug -DKORA_SANITIZE=ON -DKORA_TESTS=ON) ;;
  tsan) dir=build-tsan; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORA_TSAN=ON -DKORA_TESTS=ON) ;;
  program)
    dir=build; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORA_TESTS=OFF -DKORA_BENCH=OFF)
    (($#)) || targets=(--target kora-hcl-check --target tovra-hostsim)
    ;;
  *) echo "usage: $0 [release|asan|tsan|program] [TARGET...]" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja -DKORA_WERROR=ON "${flags[@]}" >/dev/null
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
