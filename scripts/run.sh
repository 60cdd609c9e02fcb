#!/usr/bin/env bash
# Builds the plug-in, the simulator and qzhost, then shows the inventory of
# the simulated default host. Extra arguments go to qzhost.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh x86_64 --target qzhost >/dev/null
exec build/x86_64/bin/qzhost "$@"
