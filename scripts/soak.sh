#!/usr/bin/env bash
# Loads and unloads the plug-in CYCLES times in one process (default 1000):
# start-up, event processing, a few events, shutdown, dlclose. Fails when the
# threads, open files, mappings of the plug-in or the heap grow.
#   soak.sh [CYCLES]      QZ_SOAK_VARIANT=i386 picks another build (x86_64)
set -euo pipefail
cd "$(dirname "$0")/.."
cycles=${1:-1000}
variant=${QZ_SOAK_VARIANT:-x86_64}
bash scripts/setup.sh
mkdir -p build
bash scripts/build.sh "$variant" --target qzsoak > "build/$variant.soak-build.log" 2>&1 ||
  { tail -n 40 "build/$variant.soak-build.log"; exit 1; }
exec "build/$variant/tests/qzsoak" "$cycles"
