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
  qt6-translations-l10n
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

# build_tree DIR TARGET [cmake options...]: configures once, then builds TARGET.
build_tree() {
  local dir="$1" target="$2"; shift 2
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  fi
  cmake --build "$dir" --target "$target" -j "$JOBS"
}
