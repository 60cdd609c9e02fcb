#!/usr/bin/env bash
# Builds the Debian packages libsas-qz-objects1, libsas-qz-objects-dev and
# qz-tools into dist/, for amd64 and i386 (or the architectures named).
# Each architecture builds in its own copy of the source under build/pkg/,
# so the tree stays clean; the build log is build/pkg/ARCH/build.log.
#   package.sh [amd64] [i386]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

archs=("$@")
[ ${#archs[@]} -gt 0 ] || archs=(amd64 i386)
jobs=${QZ_JOBS:-$(nproc)}
mkdir -p dist build/pkg

# The source without build products: the files git knows or would add, or
# everything but build/, dist/ and .git outside a checkout.
copy_source() {
  local dest=$1
  mkdir -p "$dest"
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
      tar --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -xf - -C "$dest"
  else
    tar --exclude=./build --exclude=./dist --exclude=./.git -cf - . | tar -xf - -C "$dest"
  fi
}

for arch in "${archs[@]}"; do
  case "$arch" in
    amd64) check=() ;;
    # Build dependencies are checked for amd64; the i386 build uses the
    # amd64 tools with the multilib compiler.
    i386) check=(-d) ;;
    *) echo "package: unknown architecture $arch" >&2; exit 2 ;;
  esac
  work=build/pkg/$arch
  rm -rf "$work"
  copy_source "$work/src"
  echo "=== package $arch"
  if ! (cd "$work/src" &&
        DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -b -us -uc -a "$arch" "${check[@]}") \
        > "$work/build.log" 2>&1; then
    tail -n 60 "$work/build.log"
    echo "package: the $arch build failed (log: $work/build.log)" >&2
    exit 1
  fi
  rm -f dist/*_"$arch".deb
  cp "$work"/*_"$arch".deb dist/
done
ls -1 dist/*.deb
