#!/usr/bin/env bash
# The development package's headers stand alone: installs the "dev"
# component of a build into a temporary root, then compiles each installed
# header on its own, before and after net-snmp's headers (an agent that is
# also an SNMP sub-agent includes both), and all of them together with
# net-snmp's. Also checks that the storage records are not installed and
# that no host tool includes them.
#   check_headers.sh BUILD_DIR SOURCE_DIR SNMP_INCLUDE_DIR CXX [CXX FLAGS...]
set -uo pipefail
build=$1 src=$2 snmp=$3
shift 3
cxx=("$@")
tmp=$(mktemp -d /tmp/qzheaders.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail=0

if ! out=$(cmake --install "$build" --component dev --prefix "$tmp/usr" 2>&1); then
  echo "installing the dev component failed: $out"
  exit 1
fi
inc=$tmp/usr/include/sas_qz_objects
headers=()
for h in "$inc"/*.h; do
  [ -f "$h" ] && headers+=("${h#"$inc"/}")
done
[ ${#headers[@]} -gt 0 ] || { echo "no header installed under $inc"; exit 1; }
if [ -e "$inc/kovanaqz" ]; then
  echo "the storage records are installed: $(ls "$inc/kovanaqz" | tr '\n' ' ')"
  fail=1
fi

snmp_first='#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>'

compile() {
  local what=$1 text=$2 err
  if ! err=$(printf '%s\n' "$text" | "${cxx[@]}" -std=c++17 -Wall -Wextra -Werror -fsyntax-only \
               -I"$inc" -isystem "$snmp" -x c++ - 2>&1); then
    echo "FAIL $what"
    sed 's/^/    /' <<<"$err" | head -n 20
    fail=1
  fi
}

all=""
for h in "${headers[@]}"; do
  compile "$h alone" "#include \"$h\""
  compile "$h after net-snmp" "$snmp_first
#include \"$h\""
  compile "$h before net-snmp" "#include \"$h\"
$snmp_first"
  all+="#include \"$h\""$'\n'
done
compile "every header with net-snmp" "$all$snmp_first"
# With clang the lock contracts are attributes: they compile for an agent
# too, analysis on.
if command -v clang++ >/dev/null; then
  cxx=(clang++ "${cxx[@]:1}" -Wthread-safety)
  for h in "${headers[@]}"; do
    compile "$h alone, clang" "#include \"$h\""
  done
fi

# The host tools are agents too: what the package does not ship, they do
# not include.
if found=$(grep -rln --include='*.cpp' --include='*.h' 'kovanaqz/' "$src/host"); then
  echo "host tools include the storage records: $found"
  fail=1
fi

[ $fail -eq 0 ] && echo "${#headers[@]} installed headers compile alone and with net-snmp"
exit $fail
