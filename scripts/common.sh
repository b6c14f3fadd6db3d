# Shared by scripts/test and scripts/run: installs what is missing, then
# configures and builds. Source it from a script in this folder.

ZYR_ROOT=$(cd "$(dirname "$0")/.." && pwd)
ZYR_BUILD=${ZYR_BUILD:-$ZYR_ROOT/build}
export WINEPREFIX="$ZYR_BUILD/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Parallel build and test jobs (several builds on one machine can lower it).
ZYR_JOBS=${ZYR_JOBS:-$(nproc)}

zyr_packages="wine wine32:i386 wine64 g++-mingw-w64-i686-posix mingw-w64-tools libwine-dev googletest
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

zyr_stop_wine() {
  if [ -d "$WINEPREFIX" ]; then
    wineserver -k >/dev/null 2>&1 || true
  fi
}

zyr_build() {
  cmake -S "$ZYR_ROOT" -B "$ZYR_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$ZYR_BUILD.configure.log" 2>&1 \
    || { cat "$ZYR_BUILD.configure.log"; echo "error: configure failed" >&2; exit 1; }
  cmake --build "$ZYR_BUILD" -j "$ZYR_JOBS" >"$ZYR_BUILD.build.log" 2>&1 \
    || { grep -E 'error|Error' "$ZYR_BUILD.build.log" | head -60; echo "error: build failed (log: $ZYR_BUILD.build.log)" >&2; exit 1; }
}
