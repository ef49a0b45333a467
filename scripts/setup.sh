#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and benchmarks with.
# Idempotent and non-interactive; only Debian's archive is used.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang-format clang libclang-rt-dev
  libboost1.81-dev libboost-json1.81-dev libboost-program-options1.81-dev
  libcurl4-openssl-dev libexpat1-dev libpugixml-dev libspdlog-dev libfmt-dev
  libcpp-httplib-dev libssl-dev libarchive-dev libinih-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsimdjson-dev tinyproxy-bin openssl python3
  chromium nodejs python3-jsonschema help2man dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# Some nodejs builds carry npm and conflict with Debian's npm package.
if ! command -v npm >/dev/null; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends npm
fi

# The browser check of the report drives Chromium through playwright-core from the npm registry.
root=$(cd "$(dirname "$0")/.." && pwd)
[ -d "$root/tests/browser/node_modules/playwright-core" ] ||
  npm ci --prefix "$root/tests/browser" --no-audit --no-fund --loglevel=error
