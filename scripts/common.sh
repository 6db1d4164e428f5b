# Shared by the scripts: package set-up and the build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 4)"

PACKAGES=(
  cmake ninja-build pkg-config g++ clang
  qt6-base-dev qt6-multimedia-dev
  libgcrypt20-dev libspeex-dev libspeexdsp-dev libtheora-dev libjpeg-dev
  libcurl4-openssl-dev libsqlite3-dev libx11-dev libxtst-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  tinyproxy iproute2 nftables
  breeze-icon-theme libqt6svg6
  pulseaudio pulseaudio-utils dbus-daemon xvfb
  libstrophe-dev prosody
  ccache
)

ensure_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# build_tree DIR TARGET [cmake options...]: configures once (again when a -DVANTOK_ option
# given differs from the tree's cache), then builds TARGET. With ccache installed the compilers run
# through it, so a second clone on the same machine reuses the first one's objects.
build_tree() {
  local dir="$1" target="$2"; shift 2
  local configure=0 opt name value
  if [ ! -f "$dir/build.ninja" ]; then
    configure=1
    if command -v ccache >/dev/null; then
      set -- "$@" -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
    fi
  else
    for opt in "$@"; do
      [[ "$opt" == -DVANTOK_*=* ]] || continue
      name="${opt#-D}"; value="${name#*=}"; name="${name%%=*}"; name="${name%%:*}"
      grep -qxE "${name}:BOOL=${value}" "$dir/CMakeCache.txt" || configure=1
    done
  fi
  if [ "$configure" -eq 1 ]; then
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  fi
  CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}" \
    cmake --build "$dir" --target "$target" -j "$JOBS"
}
