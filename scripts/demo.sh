#!/usr/bin/env bash
# The main job: builds the program and the simulated host, serves three simulated hosts (releases
# 6.5, 7.0 U3 and 8.0 U1: a LOR host, one that falls short of LOR, and a PEX host) and the sample
# compatibility list over HTTPS on loopback, and checks the hosts against the list, and again at
# the release they are to be upgraded to (Tovra 8.0), writing a report, the JSON results and the
# list of downloads into demo/, and ends with each host's verdict at that release.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# Only what this job runs: the build's packages, the program and the simulated host.
scripts/setup.sh build
scripts/build.sh program
mkdir -p demo
cd demo
cp "$root/reportTemplate.html" .

hosts="$root/fixtures/hosts"
"$root/build/tovra-hostsim" --write-cert sim-cert.pem \
  --hcl-feed "$root/fixtures/hcl/sample-hcl.json" \
  --listen 127.0.0.1:0 --fixture "$hosts/accept-65.json" \
  --listen 127.0.0.1:0 --fixture "$hosts/accept-70u3.json" \
  --listen 127.0.0.1:0 --fixture "$hosts/accept-80u1.json" >sim.out &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ "$(grep -c '^serving' sim.out || true)" -eq 3 ] && break
  sleep 0.1
done
mapfile -t names < <(sed -n 's|^serving .* on https://\(.*\)/sdk$|\1|p' sim.out)
if [ "${#names[@]}" -ne 3 ]; then
  echo "The simulated hosts did not all start; the simulator said:" >&2
  cat sim.out >&2
  exit 1
fi

# Exit status 1 only says that not every host is ready for the target; 2 and above are failures.
status=0
# The simulator's certificate is trusted explicitly, so the connections are verified as usual.
printf '\n' | SSL_CERT_FILE="$PWD/sim-cert.pem" "$root/build/kora-hcl-check" \
  --hcl-url "https://${names[0]}/service/kora/all.json" --hostname "${names[@]}" --password demo \
  --target-release 8.0 --json demo.json --plan-csv downloads.csv || status=$?
[ "$status" -le 1 ] || exit "$status"
echo
echo "Report written to: $(ls -t "$root"/demo/report_*.html | head -1)"
echo "To download before the upgrade: $root/demo/downloads.csv"
echo "At the target release:"
python3 - demo.json <<'PY'
import json, sys
for host in json.load(open(sys.argv[1]))["hosts"]:
    target = host.get("target")
    verdict = f'{target["release"]}: {target["verdict"]}' if target else "not checked"
    print(f'  {host["name"]}: {verdict}')
PY
