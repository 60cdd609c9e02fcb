#!/usr/bin/env bash
# Installs the Debian packages the project builds with, when missing.
set -euo pipefail

packages=(cmake make g++ g++-multilib binutils googletest libgtest-dev libgmock-dev
          libbenchmark-dev libbenchmark-dev:i386 nlohmann-json3-dev
          snmpd snmptrapd snmp libsnmp-dev smitools libsnmp40:i386 libssl-dev:i386
          prometheus-cpp-dev libprometheus-cpp-core1.0:i386
          libmicrohttpd-dev libmicrohttpd-dev:i386 prometheus curl
          libsystemd-dev libsystemd-dev:i386
          libsqlite3-dev libsqlite3-dev:i386 sqlite3
          prometheus-alertmanager python3 python3-yaml
          debhelper dpkg-dev lintian binutils-i686-linux-gnu systemd
          clang libclang-rt-14-dev)

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ] || [ -n "${need_update:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "setup: run as root to install: ${missing[*]}" >&2; exit 1; }
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# A package installed above may have started a system snmpd; the tests run
# their own on loopback ports and never use it.
if [ -n "${missing[*]:-}" ] && [[ " ${missing[*]} " == *" snmpd "* ]]; then
  systemctl stop snmpd snmptrapd >/dev/null 2>&1 || service snmpd stop >/dev/null 2>&1 || true
fi

# Files taken from packages that are not installed (dpkg-deb -x), in
# /opt/qz-deps: the i386 net-snmp headers (libsnmp-dev is not co-installable
# across architectures; only net-snmp-config.h differs) and the SMIv2 base
# modules, which Debian ships only in erlang-snmp.
deps=${QZ_DEPS_DIR:-/opt/qz-deps}
unpack() {  # unpack PACKAGE DIR
  local pkg=$1 dir=$2 tmp
  [ -e "$dir/.done" ] && return 0
  [ "$(id -u)" -eq 0 ] || { echo "setup: run as root to unpack $pkg into $dir" >&2; exit 1; }
  tmp=$(mktemp -d)
  if ! (cd "$tmp" && apt-get download -qq "$pkg" >/dev/null 2>&1); then
    apt-get update -qq
    (cd "$tmp" && apt-get download -qq "$pkg" >/dev/null)
  fi
  rm -rf "$dir"; mkdir -p "$dir"
  dpkg-deb -x "$tmp"/*.deb "$dir"
  rm -rf "$tmp"
  touch "$dir/.done"
}
unpack libsnmp-dev:i386 "$deps/libsnmp-dev-i386"
unpack erlang-snmp "$deps/erlang-snmp"
mkdir -p "$deps/smi-base"
for m in SNMPv2-SMI SNMPv2-TC SNMPv2-CONF SNMPv2-MIB; do
  f=$(find "$deps/erlang-snmp" -name "$m.mib" | head -n 1)
  [ -n "$f" ] || { echo "setup: $m.mib not found in erlang-snmp" >&2; exit 1; }
  cp "$f" "$deps/smi-base/$m"
done
