# Shared by scripts/test and scripts/run: installs what is missing, then
# configures and builds. Source it from a script in this folder.

ZYR_ROOT=$(cd "$(dirname "$0")/.." && pwd)

# The shipped form is 32-bit. A machine whose kernel runs no 32-bit code
# (ia32 emulation switched off) cannot run it under Wine: there the tests run
# on an x86_64 build of the same sources, unless the 32-bit form is asked for
# (ZYR_QEMU32=1 or ZYR_ARCH=i686), which then runs under QEMU (below).
#
# zyr_runs_32bit_natively: whether the kernel itself runs 32-bit programs.
# Once QEMU is registered for them, every 32-bit program starts through it,
# whatever the kernel could do, so a registered QEMU counts as "no": it was
# registered because the kernel could not, and it never turns a later run
# into a 32-bit one by itself.
zyr_qemu32_binfmt=/proc/sys/fs/binfmt_misc/qemu-i386
zyr_runs_32bit_natively() {
  [ -x /usr/lib/wine/wine ] || return 0   # not installed yet: assume it runs
  ! grep -qsx enabled "$zyr_qemu32_binfmt" && /usr/lib/wine/wine --version >/dev/null 2>&1
}
# zyr_enable_qemu32: runs 32-bit programs under QEMU's user emulation of
# i386: a static qemu-i386 of Debian's bookworm-backports (fetched through
# apt from the machine's own Debian mirror, checked against the signed
# release; no package of the machine changes) is registered for them. The
# QEMU of bookworm (7.2) takes about a minute to start a Wine process; 10.0
# under a second.
ZYR_QEMU32_DIR=/opt/zyr-qemu32
zyr_enable_qemu32() {
  qemu="$ZYR_QEMU32_DIR/usr/bin/qemu-i386"
  if [ ! -x "$qemu" ] || ! grep -qsx "interpreter $qemu" "$zyr_qemu32_binfmt"; then
    [ "$(id -u)" = 0 ] || { echo "error: running 32-bit programs under QEMU registers an interpreter for the machine: run it as root" >&2; exit 1; }
  fi
  if [ ! -x "$qemu" ]; then
    # The mirror of the machine's own Debian sources (as apt-get uses them).
    mirror=$(zyr_debian_mirror)
    [ -n "$mirror" ] || { apt-get update -qq; mirror=$(zyr_debian_mirror); }
    [ -n "$mirror" ] || { echo "error: no Debian bookworm source is configured for apt-get, so qemu-user cannot be fetched" >&2; exit 1; }
    echo "== fetching qemu-user (bookworm-backports, from $mirror) into $ZYR_QEMU32_DIR"
    apt_dir=$(mktemp -d)
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/deb"
    printf '%s\n' "Types: deb" "URIs: $mirror" "Suites: bookworm-backports" \
      "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" >"$apt_dir/backports.sources"
    set -- -o Dir::Etc::SourceList="$apt_dir/backports.sources" -o Dir::Etc::SourceParts=/dev/null \
      -o Dir::State::Lists="$apt_dir/lists" -o APT::Sandbox::User=root
    apt-get "$@" update -qq && (cd "$apt_dir/deb" && apt-get "$@" download -qq qemu-user/bookworm-backports) \
      || { rm -rf "$apt_dir"; echo "error: fetching qemu-user failed" >&2; exit 1; }
    dpkg-deb -x "$apt_dir"/deb/qemu-user_*.deb "$ZYR_QEMU32_DIR"
    rm -rf "$apt_dir"
  fi
  binfmt=${zyr_qemu32_binfmt%/*}
  [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt" \
    || { echo "error: binfmt_misc cannot be mounted here, so QEMU cannot run 32-bit programs" >&2; exit 1; }
  if ! grep -qsx "interpreter $qemu" "$zyr_qemu32_binfmt"; then
    [ -e "$zyr_qemu32_binfmt" ] && echo -1 >"$zyr_qemu32_binfmt"
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:' \
      '\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:' "$qemu:FP" >"$binfmt/register"
  fi
  echo 1 >"$zyr_qemu32_binfmt" 2>/dev/null || true
  /usr/lib/wine/wine --version >/dev/null 2>&1 || { echo "error: 32-bit Wine does not start under $qemu" >&2; exit 1; }
  echo "== 32-bit programs run under $qemu (QEMU user emulation)"
}
# The site of the machine's Debian bookworm archive in its apt sources.
zyr_debian_mirror() {
  apt-get indextargets --format '$(SITE)' 'Release: bookworm' 'Label: Debian' 'Component: main' 2>/dev/null | head -n 1
}
# zyr_pick_arch (after zyr_install_missing): sets ZYR_ARCH, ZYR_BUILD,
# ZYR_WINE, the prefix of the build, and ZYR_FORM: what runs and why.
zyr_pick_arch() {
  if zyr_runs_32bit_natively; then
    native32=1
  else
    native32=0
  fi
  if [ -z "${ZYR_ARCH:-}" ]; then
    if [ "$native32" = 1 ] || [ "${ZYR_QEMU32:-0}" = 1 ]; then ZYR_ARCH=i686; else ZYR_ARCH=x86_64; fi
  fi
  if [ "$ZYR_ARCH" = x86_64 ]; then
    ZYR_BUILD=${ZYR_BUILD:-$ZYR_ROOT/build-x64}
    ZYR_WINE=/usr/lib/wine/wine64
    export WINELOADER=$ZYR_WINE
    if [ "$native32" = 1 ]; then
      ZYR_FORM="the x86_64 build (chosen with ZYR_ARCH=x86_64)"
    else
      ZYR_FORM="the x86_64 build of the same sources: this machine runs no 32-bit code natively (its kernel has ia32 emulation off); ZYR_QEMU32=1 runs the shipped 32-bit form under QEMU"
    fi
  else
    ZYR_BUILD=${ZYR_BUILD:-$ZYR_ROOT/build}
    ZYR_WINE=wine
    if [ "$native32" = 1 ]; then
      ZYR_FORM="the shipped 32-bit form"
    else
      zyr_enable_qemu32
      ZYR_FORM="the shipped 32-bit form, under QEMU's user emulation (this machine runs no 32-bit code natively)"
    fi
  fi
  export WINEPREFIX="$ZYR_BUILD/wineprefix"
}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Parallel build and test jobs (several builds on one machine can lower it).
ZYR_JOBS=${ZYR_JOBS:-$(nproc)}

zyr_packages="wine wine32:i386 wine64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools libwine-dev googletest
  rapidjson-dev osslsigncode openssl gcab xvfb cmake make util-linux"

zyr_install_missing() {
  missing=""
  for p in $zyr_packages; do
    dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  echo "== installing:$missing"
  if [ "$(id -u)" != 0 ]; then
    echo "error: missing packages and not root; install them with apt-get:$missing" >&2
    exit 1
  fi
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends $missing >/dev/null
}

# zyr_fixed_layout "$@" (first thing in a script that starts Wine itself):
# runs the script again with the address-space layout fixed, as the test
# runner does. Debian's Wine has no preloader, and a randomised heap start
# now and then collides with the page Wine maps at a fixed address in every
# process, which then fails to start.
zyr_fixed_layout() {
  if [ $((0x$(cat /proc/self/personality 2>/dev/null || echo 40000) & 0x40000)) = 0 ] \
    && setarch "$(uname -m)" -R true 2>/dev/null; then
    exec setarch "$(uname -m)" -R "$0" "$@"
  fi
}

zyr_stop_wine() {
  if [ -d "$WINEPREFIX" ]; then
    wineserver -k >/dev/null 2>&1 || true
  fi
}

# zyr_remove_test_folders: the temporary folders of the tests in the prefix.
# A test removes its own, but not a library that its process still holds
# loaded (a COM server copy, say); with no Wine process of the prefix left,
# they go.
zyr_remove_test_folders() {
  rm -rf "$WINEPREFIX"/drive_c/users/*/Temp/zyrtest_* 2>/dev/null || true
}

# zyr_build [build-folder arch [cmake arguments...]]: configures and builds
# (default: $ZYR_BUILD, $ZYR_ARCH). ZYR_BUILD_TARGET names the one target to
# build (default: all); ZYR_BUILD_PROGRESS=1 prints a line per finished
# target with the build's progress.
zyr_build() {
  dir=${1:-$ZYR_BUILD}
  arch=${2:-$ZYR_ARCH}
  [ $# -ge 2 ] && shift 2
  cmake -S "$ZYR_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYR_ARCH="$arch" "$@" >"$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; echo "error: configure failed" >&2; exit 1; }
  set -- --build "$dir" -j "$ZYR_JOBS"
  [ -n "${ZYR_BUILD_TARGET:-}" ] && set -- "$@" --target "$ZYR_BUILD_TARGET"
  rm -f "$dir.build.status"
  { status=0; cmake "$@" 2>&1 || status=$?; echo "$status" >"$dir.build.status"; } | tee "$dir.build.log" | if [ "${ZYR_BUILD_PROGRESS:-0}" = 1 ]; then
    awk 'match($0, /^\[ *[0-9]+%\] Built target /) { print "  " substr($0, 1, 6) " built " $NF; fflush() }'
  else
    cat >/dev/null
  fi
  status=$(cat "$dir.build.status" 2>/dev/null || true)
  rm -f "$dir.build.status"
  [ "$status" = 0 ] \
    || { grep -E 'error|Error' "$dir.build.log" | head -60; echo "error: build failed (log: $dir.build.log)" >&2; exit 1; }
}
