#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Varnex needs.
# Idempotent and non-interactive; run as root or with sudo available.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev                       # fuzzing and sanitizers
  libtiff-dev libstb-dev libpng-dev              # pattern images
  libjpeg62-turbo-dev libgif-dev
  nlohmann-json3-dev libcli11-dev                # command line
  libsymspg-dev                                  # Niggli reduction of the triclinic cell
  gemmi-dev tao-pegtl-dev                        # CIF files, electron scattering factors
  libgtest-dev libgmock-dev libbenchmark-dev     # tests and benchmarks
  libsdl2-dev libglew-dev libgl-dev libegl-dev   # window and OpenGL
  libgl1-mesa-dri libglx-mesa0 libegl-mesa0      # software GL for tests
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  xvfb xauth xfonts-base xdotool x11-utils imagemagick   # whole-program tests
  python3                                         # test scripts, the function-length check
  zenity                                          # the file chooser of "Load"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "install-deps: installed ${missing[*]}"
