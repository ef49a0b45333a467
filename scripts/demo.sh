#!/usr/bin/env bash
# The main job: builds the program and checks against the sample compatibility list, writing a
# report into demo/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh
scripts/build.sh release
mkdir -p demo
cd demo
cp "$root/reportTemplate.html" .
printf '\n' | "$root/build/kora-hcl-check" --hcl-url "$root/fixtures/hcl/sample-hcl.json" \
  --hostname demo-host --password demo
echo
echo "Report written to: $(ls -t "$root"/demo/report_*.html | head -1)"
