#!/usr/bin/env bash
# Installs the Debian packages the project needs. Usage: scripts/setup.sh [build|all]
#   build  what building the program and the simulated host takes (the main job, scripts/demo.sh)
#   all    (default) also what the tests, the browser check, the package, fuzzing and the
#          benchmarks take, and the browser check's npm modules
# Idempotent and non-interactive; only Debian's archive (and npm's registry for the browser
# check's module) is used.
set -euo pipefail

scope=${1:-all}
build_packages=(
  build-essential cmake ninja-build pkg-config
  libboost1.81-dev libboost-json1.81-dev libboost-program-options1.81-dev
  libcurl4-openssl-dev libexpat1-dev libpugixml-dev libspdlog-dev libfmt-dev
  libcpp-httplib-dev libssl-dev libarchive-dev libinih-dev libyaml-cpp-dev libyaml-dev
)
test_packages=(
  ccache clang-format clang libclang-rt-dev libgtest-dev libgmock-dev libbenchmark-dev
  libsimdjson-dev tinyproxy-bin openssl python3
  chromium nodejs python3-jsonschema help2man dpkg-dev
  prometheus prometheus-node-exporter python3-junitparser
)
# Packages that bring a daemon: the tests run their programs themselves, on loopback ports of their
# own, so none may be started by the installation.
daemon_packages=(prometheus prometheus-node-exporter)
case "$scope" in
  build) packages=("${build_packages[@]}") ;;
  all) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [build|all]" >&2; exit 2 ;;
esac

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  # While they are installed, invoke-rc.d asks policy-rc.d, which refuses every start (status
  # 101), as Debian does for chroots; one the machine already has is kept as it is.
  policy=/usr/sbin/policy-rc.d
  own_policy=""
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
    own_policy=1
  fi
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  [ -z "$own_policy" ] || $SUDO rm -f "$policy"
  # Where systemd runs, the units are enabled all the same: keep them stopped and disabled.
  if [ -d /run/systemd/system ]; then
    for p in "${daemon_packages[@]}"; do
      $SUDO systemctl disable --now "$p.service" >/dev/null 2>&1 || true
    done
  fi
fi
# Nothing of theirs may run or listen afterwards (9090 and 9100 are their default ports).
for p in "${daemon_packages[@]}"; do
  if pgrep -f "^/usr/bin/$p( |$)" >/dev/null; then
    echo "setup: $p is running after its installation; stop it (nothing may listen)" >&2
    exit 1
  fi
done
if command -v ss >/dev/null && [ -n "$(ss -ltnH '( sport = :9090 or sport = :9100 )')" ]; then
  echo "setup: something listens on port 9090 or 9100 after the installation; stop it" >&2
  exit 1
fi
[ "$scope" = all ] || exit 0

# Some nodejs builds carry npm and conflict with Debian's npm package.
if ! command -v npm >/dev/null; then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends npm
fi

# The browser check of the report drives Chromium through playwright-core from the npm registry.
root=$(cd "$(dirname "$0")/.." && pwd)
[ -d "$root/tests/browser/node_modules/playwright-core" ] ||
  npm ci --prefix "$root/tests/browser" --no-audit --no-fund --loglevel=error
