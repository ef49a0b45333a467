#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang in build-fuzz/ and fuzzes one or all of them
# for a bounded time each. Usage: scripts/fuzz.sh [TARGET|all] [SECONDS]
# A target's seeds are fuzz/corpus/<TARGET>/, fuzz/regressions/<TARGET>/ and the fixture files
# that fuzz/<TARGET>.seeds names (one glob a line); fuzz/<TARGET>.dict is its dictionary.
# What it finds lands in build-fuzz/findings/<TARGET>/; exits non-zero when anything was found.
set -euo pipefail
cd "$(dirname "$0")/.."
only=${1:-all}
seconds=${2:-60}
if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is needed" >&2
  exit 2
fi

targets=()
for source in fuzz/*Fuzz.cpp; do
  name=$(basename "$source" Fuzz.cpp)
  if [ "$only" = all ] || [ "$only" = "$name" ]; then targets+=("$name"); fi
done
if ((${#targets[@]} == 0)); then
  echo "fuzz.sh: no target $only in fuzz/" >&2
  exit 2
fi

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DKORA_FUZZ=ON -DKORA_WERROR=ON >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

status=0
for name in "${targets[@]}"; do
  work=build-fuzz/corpus/$name
  findings=build-fuzz/findings/$name
  mkdir -p "$work" "$findings"
  if [ -f "fuzz/$name.seeds" ]; then
    while read -r pattern; do
      [ -z "$pattern" ] && continue
      for seed in $pattern; do [ -f "$seed" ] && cp "$seed" "$work/"; done
    done <"fuzz/$name.seeds"
  fi
  seeds=()
  for dir in "fuzz/corpus/$name" "fuzz/regressions/$name"; do
    [ -d "$dir" ] && seeds+=("$dir")
  done
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="$findings/")
  [ -f "fuzz/$name.dict" ] && options+=(-dict="fuzz/$name.dict")
  echo "== fuzz $name for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build-fuzz/fuzz/fuzz_$name" "${options[@]}" "$work" "${seeds[@]}"; then
    echo "fuzz.sh: $name found a fault, input in $findings/ (keep it in fuzz/regressions/$name/)" >&2
    status=1
  fi
done
exit $status
