#!/usr/bin/env bash
# Configures and builds one variant into build/NAME; further arguments go to
# the build (for example --target qzhost).
#   build.sh x86_64 | i386 | asan | tsan | fuzz | fuzz-i386 | tsa [build arguments]
# fuzz and fuzz-i386 build the libFuzzer programs with clang (target
# qz_fuzzers; scripts/fuzz.sh runs them). tsa builds with clang's
# thread-safety analysis as errors (-Wthread-safety -Werror): the lock
# contracts of inc/QzLocks.h checked.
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
  fuzz) args+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQZ_FUZZ=ON -DQZ_BUILD_TESTS=OFF
               -DQZ_BUILD_BENCHMARKS=OFF) ;;
  fuzz-i386) args+=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/i386-clang.cmake" -DQZ_FUZZ=ON -DQZ_BUILD_TESTS=OFF
                    -DQZ_BUILD_BENCHMARKS=OFF) ;;
  tsa) args+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "-DCMAKE_CXX_FLAGS=-Wthread-safety -Werror"
              -DQZ_BUILD_TESTS=OFF -DQZ_BUILD_BENCHMARKS=OFF) ;;
  *) echo "build: unknown variant $variant" >&2; exit 2 ;;
esac
cmake -S . -B "build/$variant" "${args[@]}" >/dev/null
cmake --build "build/$variant" -j "${QZ_JOBS:-$(nproc)}" "$@"
