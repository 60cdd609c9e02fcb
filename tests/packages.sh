#!/usr/bin/env bash
# Packaging tests: builds the Debian packages for amd64 and i386, checks
# their file lists and fields against the install layout, unpacks each
# architecture into a temporary root and runs the unpacked tools against the
# unpacked plug-in on the simulator (the plug-in found by its SONAME through
# the unpacked library directory), compiles an agent against the unpacked
# headers and links it through the development symlink, verifies the systemd
# unit and runs lintian. Prints PASS/FAIL per check and ends with one line:
# "N passed, N failed".
#   packages.sh [--no-build]   (--no-build: test the packages already in dist/)
. "$(dirname "$0")/qzsteps.sh"

tmp=$(mktemp -d /tmp/qzpkg.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

if [ "${1:-}" != "--no-build" ]; then
  if out=$(bash scripts/package.sh amd64 i386 2>&1); then
    pass "packages build for amd64 and i386"
  else
    fail "packages build for amd64 and i386" "$(tail -n 40 <<<"$out")"
    finish
  fi
fi

version=$(sed -nE 's/^project\([a-z_]+ VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
have_agentd=0
[ -f host/qzagentd.cpp ] && have_agentd=1

# Paths of the regular files and symbolic links of a package, one a line.
contents() { dpkg-deb --fsys-tarfile "$1" | tar -t | grep -v '/$' | sed 's|^\./||' | sort; }

# What each package must hold, from the source tree.
expected() {
  local pkg=$1 triplet=$2
  {
    echo "usr/share/doc/$pkg/changelog.gz"
    echo "usr/share/doc/$pkg/copyright"
    case $pkg in
      libsas-qz-objects1)
        echo "usr/lib/$triplet/libsas_qz_objects.so.1"
        echo "usr/share/lintian/overrides/libsas-qz-objects1"
        ;;
      libsas-qz-objects-dev)
        echo "usr/lib/$triplet/libsas_qz_objects.so"
        for h in CBaseHolder.h CEventInfo.h QzLocks.h QzCatalog.h QzStatus.h QzStorageLibraries.h QzAttributes.h QzAttrBegin.h QzAttrEnd.h QzText.h; do
          echo "usr/include/sas_qz_objects/$h"
        done
        for f in inc/*.def; do echo "usr/include/sas_qz_objects/${f#inc/}"; done
        ;;
      qz-tools)
        echo "usr/bin/qzhost"
        echo "usr/share/man/man1/qzhost.1.gz"
        echo "usr/lib/sysusers.d/qz-tools.conf"
        echo "usr/share/lintian/overrides/qz-tools"
        echo "usr/share/qz-tools/prometheus/qz-alerts.yml"
        for f in mib/*MIB*; do [ -f "$f" ] && echo "usr/share/snmp/mibs/${f#mib/}"; done
        if [ $have_agentd -eq 1 ]; then
          echo "usr/sbin/qzagentd"
          echo "usr/share/man/man8/qzagentd.8.gz"
          echo "lib/systemd/system/qzagentd.service"
          echo "etc/snmp/snmpd.conf.d/qz-tools.conf"
          echo "usr/lib/tmpfiles.d/qz-tools.conf"
        fi
        ;;
    esac
  } | sort
}

debs=()
for arch in amd64 i386; do
  case $arch in
    amd64) triplet=x86_64-linux-gnu; variant=x86_64; cflags=() ;;
    i386) triplet=i386-linux-gnu; variant=i386; cflags=(-m32) ;;
  esac
  root=$tmp/root-$arch
  mkdir -p "$root"

  # ---- file lists and fields -------------------------------------------------
  for pkg in libsas-qz-objects1 libsas-qz-objects-dev qz-tools; do
    deb=dist/${pkg}_${version}_${arch}.deb
    if [ ! -f "$deb" ]; then
      fail "$arch $pkg: $deb exists"
      continue
    fi
    debs+=("$deb")
    if d=$(diff <(expected "$pkg" "$triplet") <(contents "$deb")); then
      pass "$arch $pkg: files match the install layout"
    else
      fail "$arch $pkg: files match the install layout" "$d"
    fi
    dpkg-deb -x "$deb" "$root"
  done
  [ -f "dist/libsas-qz-objects1_${version}_${arch}.deb" ] || continue
  f() { dpkg-deb -f "dist/$1_${version}_${arch}.deb" "$2"; }
  problems=""
  [ "$(f libsas-qz-objects1 Architecture)" = "$arch" ] || problems+="Architecture is $(f libsas-qz-objects1 Architecture)\n"
  [ "$(f libsas-qz-objects1 Multi-Arch)" = same ] || problems+="libsas-qz-objects1 is not Multi-Arch: same\n"
  [ "$(f libsas-qz-objects-dev Multi-Arch)" = same ] || problems+="libsas-qz-objects-dev is not Multi-Arch: same\n"
  grep -qF "libsas-qz-objects1 (= $version)" <<<"$(f libsas-qz-objects-dev Depends)" ||
    problems+="libsas-qz-objects-dev does not depend on libsas-qz-objects1 (= $version)\n"
  grep -qF "libsas-qz-objects1 (= $version)" <<<"$(f qz-tools Depends)" ||
    problems+="qz-tools does not depend on libsas-qz-objects1 (= $version)\n"
  shlibs=$(dpkg-deb --ctrl-tarfile "dist/libsas-qz-objects1_${version}_${arch}.deb" | tar -xO ./shlibs 2>/dev/null)
  [ "$shlibs" = "libsas_qz_objects 1 libsas-qz-objects1 (>= $version)" ] || problems+="shlibs: $shlibs\n"
  soname=$(objdump -p "$root/usr/lib/$triplet/libsas_qz_objects.so.1" 2>/dev/null | awk '$1 == "SONAME" {print $2}')
  [ "$soname" = libsas_qz_objects.so.1 ] || problems+="SONAME is '$soname'\n"
  link=$(readlink "$root/usr/lib/$triplet/libsas_qz_objects.so")
  [ "$link" = libsas_qz_objects.so.1 ] || problems+="development symlink points to '$link'\n"
  if [ -z "$problems" ]; then
    pass "$arch: version $version, Multi-Arch, exact-version Depends, shlibs, SONAME, symlink"
  else
    fail "$arch: version $version, Multi-Arch, exact-version Depends, shlibs, SONAME, symlink" "$(printf "$problems")"
  fi

  # ---- build flags: hardening, and large files on i386 --------------------------
  log=build/pkg/$arch/build.log
  if [ -f "$log" ]; then
    want=(-fstack-protector-strong -D_FORTIFY_SOURCE=2)
    [ "$arch" = i386 ] && want+=(-m32 -D_FILE_OFFSET_BITS=64)
    compiles=$(grep -E '^/usr/bin/(c|g)\+\+ .* -c ' "$log")
    problems=""
    [ -n "$compiles" ] || problems="no compile lines in $log"$'\n'
    for w in "${want[@]}"; do
      n=$(grep -cv -- " $w " <<<"$compiles")
      [ "$n" -eq 0 ] || problems+="$n compile lines without $w"$'\n'
    done
    if [ -z "$problems" ]; then
      pass "$arch: every compile has ${want[*]}"
    else
      fail "$arch: every compile has ${want[*]}" "$problems"
    fi
  fi

  # ---- the unpacked tools on the simulator ------------------------------------
  if ! out=$(bash scripts/build.sh "$variant" --target kovanaqz kovanaqz-2 2>&1); then
    fail "$arch: simulator builds" "$(tail -n 20 <<<"$out")"
    continue
  fi
  storage=$src/build/$variant/storage
  export LD_LIBRARY_PATH=$root/usr/lib/$triplet
  out=$(LD_DEBUG=files "$root/usr/bin/qzhost" --storage-libs "$storage" --json 2>"$tmp/ld.log")
  rc=$?
  if [ $rc -eq 0 ] && grep -q "calling init: $root/usr/lib/$triplet/libsas_qz_objects.so.1\$" "$tmp/ld.log" &&
     grep -q '"dc_version": "1.17.0.0"' <<<"$out" && grep -q '"json_format_version": 1' <<<"$out" &&
     grep -q "\"tool_version\": \"$version\"" <<<"$out" && grep -q '"m_szProductName":' <<<"$out"; then
    pass "$arch: unpacked qzhost reads the unpacked plug-in, found by its SONAME"
  else
    fail "$arch: unpacked qzhost reads the unpacked plug-in, found by its SONAME" \
      "exit $rc; $(grep -E 'calling init|error' "$tmp/ld.log" | head -n 5)"$'\n'"$(head -n 5 <<<"$out")"
  fi
  out=$("$root/usr/bin/qzhost" --storage-libs "$storage" check 2>&1)
  rc=$?
  out2=$("$root/usr/bin/qzhost" --storage-libs "$storage" --fixture sim/fixtures/check-healthy.json check 2>&1)
  rc2=$?
  if [ $rc -eq 2 ] && [[ $out == "QZ CRITICAL - drive "*" failed;"* ]] &&
     [ $rc2 -eq 0 ] && [[ $out2 == "QZ OK - 1 controller, 2 drives, 1 virtual drive | "* ]]; then
    pass "$arch: unpacked qzhost check gives CRITICAL on the default host, OK on a healthy one"
  else
    fail "$arch: unpacked qzhost check gives CRITICAL on the default host, OK on a healthy one" \
      "exit $rc: $out"$'\n'"exit $rc2: $out2"
  fi
  if [ $have_agentd -eq 1 ]; then
    missing=$(ldd "$root/usr/sbin/qzagentd" 2>&1 | grep "not found")
    if "$root/usr/sbin/qzagentd" --help >/dev/null 2>&1 && [ -z "$missing" ]; then
      pass "$arch: unpacked qzagentd runs with its libraries resolved"
    else
      fail "$arch: unpacked qzagentd runs with its libraries resolved" "$missing"
    fi
  fi

  # ---- an agent compiled against the unpacked headers -------------------------
  inc=$root/usr/include/sas_qz_objects
  problems=""
  for h in "$inc"/*.h; do
    rel=${h#"$inc"/}
    err=$(printf '#include "%s"\n' "$rel" | g++ -std=c++17 "${cflags[@]}" -Wall -fsyntax-only -I"$inc" -x c++ - 2>&1) ||
      problems+="$rel: $err"$'\n'
  done
  if [ -z "$problems" ]; then
    pass "$arch: every installed header compiles on its own"
  else
    fail "$arch: every installed header compiles on its own" "$problems"
  fi
  cat > "$tmp/agent.cpp" <<'EOF'
// A minimal agent: links the plug-in, starts it and reads a holder through
// the catalog, the way an agent built on the development package would.
#include <dlfcn.h>
#include <stdio.h>
#include <string>
#include "CBaseHolder.h"
#include "CEventInfo.h"
#include "QzCatalog.h"
extern "C" {
void DCVersion(char*);
bool InitializeDll(const char*, const char*);
void readyForUnload();
CBaseHolder* getObjectHolderByName_c(char*);
}
int main(int argc, char** argv)
{
    for (const char* lib : {"/libkovanaqz.so", "/libkovanaqz-2.so"})
        if (!dlopen((std::string(argv[1]) + lib).c_str(), RTLD_NOW | RTLD_GLOBAL))
            return 10;
    InitializeDll("1.0.0", "1.0");
    char ver[16] = {0};
    DCVersion(ver);
    const QzHolderInfo& h = kQzHolders[2];
    CBaseHolder* holder = getObjectHolderByName_c(const_cast<char*>(h.holderName));
    char text[1024] = {0};
    int rc = holder->getValueByIndex(0, const_cast<char*>("m_szProductName"), text);
    printf("%s %s %d %d %s\n", ver, h.holderName, holder->getNoOfInstance(), rc, text);
    readyForUnload();
    return 0;
}
EOF
  if err=$(g++ -std=c++17 "${cflags[@]}" -o "$tmp/agent-$arch" "$tmp/agent.cpp" -I"$inc" -L"$root/usr/lib/$triplet" \
             -lsas_qz_objects -ldl 2>&1) &&
     out=$(KVSIM_FIXTURE=sim/fixtures/check-healthy.json "$tmp/agent-$arch" "$storage" 2>&1) &&
     [ "$out" = "1.17.0.0 Adapter 1 1 QZ test controller" ]; then
    pass "$arch: an agent builds against the unpacked headers and links through the symlink"
  else
    fail "$arch: an agent builds against the unpacked headers and links through the symlink" "$err$out"
  fi
  unset LD_LIBRARY_PATH

  # ---- the systemd unit --------------------------------------------------------
  unit=$root/lib/systemd/system/qzagentd.service
  if [ $have_agentd -eq 1 ] && command -v systemd-analyze >/dev/null; then
    # The unit as installed, its daemon taken from the unpacked root.
    sed "s|^ExecStart=/usr/sbin/qzagentd|ExecStart=$root/usr/sbin/qzagentd|" "$unit" > "$tmp/qzagentd.service"
    user=$(sed -n 's/^User=//p' "$unit")
    if err=$(systemd-analyze verify --man=no "$tmp/qzagentd.service" 2>&1) && [ -z "$err" ] &&
       grep -q "^u $user " "$root/usr/lib/sysusers.d/qz-tools.conf"; then
      pass "$arch: systemd unit verifies and its user is created by the package"
    else
      fail "$arch: systemd unit verifies and its user is created by the package" "$err"
    fi
  fi
done

# ---- the packaged alerting rules in Prometheus ---------------------------------
packaged=$tmp/root-amd64/usr/share/qz-tools/prometheus/qz-alerts.yml
if [ -f "$packaged" ]; then
  if out=$(bash tests/rules.sh "$packaged" 2>&1); then
    pass "packaged alerting rules: promtool check rules, test rules and check config"
  else
    fail "packaged alerting rules: promtool check rules, test rules and check config" "$(grep -A20 FAIL <<<"$out")"
  fi
fi

# ---- lintian ---------------------------------------------------------------------
if command -v lintian >/dev/null; then
  tags=$(lintian -I -E --pedantic "${debs[@]}" dist/*-dbgsym_"${version}"_*.deb 2>"$tmp/lintian.err")
  rc=$?
  if [ $rc -eq 0 ] && [ -z "$tags" ]; then
    pass "lintian -I -E --pedantic reports nothing"
  else
    fail "lintian -I -E --pedantic reports nothing" "$tags$(grep -v 'running with root privileges' "$tmp/lintian.err")"
  fi
else
  fail "lintian is installed"
fi

finish
