#!/usr/bin/env bash
# Checks of the MIB module against its generator:
#   check_mib.sh committed QZMIBGEN MIBDIR        the generator reproduces mib/ byte for byte
#   check_mib.sh oids QZMIBGEN GOLDEN             every object keeps its identifier
#   check_mib.sh smilint MIBDIR SMIBASE           smilint -l 6 has nothing to say
set -uo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
case "$1" in
  committed)
    "$2" -o "$tmp/QZ-OBJECTS-MIB.txt" || exit 1
    if ! cmp "$tmp/QZ-OBJECTS-MIB.txt" "$3/QZ-OBJECTS-MIB.txt"; then
      diff -u "$3/QZ-OBJECTS-MIB.txt" "$tmp/QZ-OBJECTS-MIB.txt" | head -n 40
      echo "mib/ is not what the generator writes: run qzmibgen -o mib/QZ-OBJECTS-MIB.txt and commit it"
      exit 1
    fi ;;
  oids)
    # The lists are append-only: an object that moves or vanishes breaks
    # every manager that polls it. New objects are added to the golden list.
    "$2" --oids -o "$tmp/oids" || exit 1
    if ! diff -u "$3" "$tmp/oids"; then
      echo "object identifiers differ from the golden list"
      exit 1
    fi ;;
  smilint)
    # smilint exits 0 even on syntax errors: any output is a failure.
    out=$(cd "$tmp" && SMIPATH="$3:$2" smilint -c /dev/null -s -m -l 6 "$2/QZ-OBJECTS-MIB.txt" 2>&1)
    if [ -n "$out" ]; then
      echo "$out"
      exit 1
    fi
    # And it must have read something: a module that cannot be found is
    # reported, so check the identifiers too.
    n=$(cd "$tmp" && SMIPATH="$3:$2" smidump -c /dev/null -f identifiers "$2/QZ-OBJECTS-MIB.txt" 2>&1 | grep -c qzControllerEvent)
    [ "$n" -ge 1 ] || { echo "smidump found no qzControllerEvent"; exit 1; } ;;
  *) echo "usage: check_mib.sh committed|oids|smilint ..." >&2; exit 2 ;;
esac
