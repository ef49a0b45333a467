#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch root with dpkg -x, and runs the installed
# program once, unattended, against a simulated host and the sample list. Exits non-zero when
# the package lacks a file or the run does not end as expected.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
deb=$(scripts/package.sh)
scratch=$(mktemp -d)
sim=""
cleanup() {
  [ -n "$sim" ] && { kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; }
  rm -rf "$scratch"
}
trap cleanup EXIT
dpkg -x "$deb" "$scratch/root"
for f in usr/bin/kora-hcl-check usr/share/kora-hcl-check/reportTemplate.html \
  usr/share/kora-hcl-check/results.schema.json usr/share/kora-hcl-check/lookup.schema.json \
  usr/share/man/man1/kora-hcl-check.1 \
  usr/share/bash-completion/completions/kora-hcl-check; do
  [ -f "$scratch/root/$f" ] || { echo "package lacks $f" >&2; exit 1; }
done
if readelf -S "$scratch/root/usr/bin/kora-hcl-check" | grep -q '\.debug_info'; then
  echo "the packaged program carries debug information" >&2
  exit 1
fi

"$root/build/tovra-hostsim" --write-cert "$scratch/sim-cert.pem" \
  --listen 127.0.0.1:0 --fixture "$root/fixtures/hosts/accept-65.json" >"$scratch/sim.out" &
sim=$!
for _ in $(seq 100); do
  grep -q '^serving' "$scratch/sim.out" && break
  sleep 0.1
done
host=$(sed -n 's|^serving .* on https://\(.*\)/sdk$|\1|p' "$scratch/sim.out")
[ -n "$host" ] || { echo "the simulated host did not start:" >&2; cat "$scratch/sim.out" >&2; exit 1; }

# An empty working directory: the report must come from the installed template, marked here so
# that the built-in copy cannot pass for it.
echo '<!-- installed template -->' >>"$scratch/root/usr/share/kora-hcl-check/reportTemplate.html"
mkdir "$scratch/work" "$scratch/out"
status=0
(cd "$scratch/work" && TZ=UTC SSL_CERT_FILE="$scratch/sim-cert.pem" KORA_HCL_PASSWORD=demo \
  XDG_DATA_HOME="$scratch/data" "$scratch/root/usr/bin/kora-hcl-check" --non-interactive \
  --hcl-url "$root/fixtures/hcl/sample-hcl.json" --hostname "$host" \
  --output-dir "$scratch/out" --json results.json </dev/null 2>"$scratch/run.log") || status=$?
if [ "$status" -ne 0 ] || [ ! -s "$scratch/out/results.json" ] ||
  ! grep -q 'HCL published 2024-03-15 04:30 UTC' "$scratch"/out/report_*.html ||
  ! grep -q '<!-- installed template -->' "$scratch"/out/report_*.html; then
  echo "the installed program's run failed (status $status):" >&2
  cat "$scratch/run.log" >&2
  exit 1
fi
echo "package $(basename "$deb"): installed program checked a simulated host"
