#!/usr/bin/env bash
# Configures and builds one variant into build/NAME; further arguments go to
# the build (for example --target qzhost).
#   build.sh x86_64 | i386 | asan | tsan [build arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
variant=${1:-x86_64}
shift || true
args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
case "$variant" in
  x86_64) ;;
  i386) args+=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/i386.cmake") ;;
  asan) args+=(-DQZ_SANITIZE=address,undefined -DQZ_BUILD_BENCHMARKS=OFF) ;;
  tsan) args+=(-DQZ_SANITIZE=thread -DQZ_BUILD_BENCHMARKS=OFF) ;;
  *) echo "build: unknown variant $variant" >&2; exit 2 ;;
esac
cmake -S . -B "build/$variant" "${args[@]}" >/dev/null
cmake --build "build/$variant" -j "${QZ_JOBS:-$(nproc)}" "$@"
