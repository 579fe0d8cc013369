#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Kelvarin need.
# Safe to run again: packages already present are left as they are.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev
  libcli11-dev libncurses-dev libsdl2-dev
  libsndfile1-dev libsoxr-dev libpng-dev zlib1g-dev
  console-setup-linux
  tmux xvfb xauth
  strace
  clang-14 libclang-rt-14-dev
  pulseaudio pulseaudio-utils
  libmosquitto-dev mosquitto mosquitto-clients
  pybind11-dev python3-dev python3-numpy python3-pytest python3-dask python3-distributed
  go-md2man gzip man-db dpkg-dev bash-completion zsh
  sox
)
# go-md2man and gzip make the manual pages; man-db reads them in the tests;
# dpkg-dev (dpkg-shlibdeps) finds the Debian package's dependencies;
# bash-completion and zsh run the shell completions in the tests; sox makes the
# sounds of the quality benchmark's smoke run.
# scripts/check-deb.sh needs debootstrap as well (not installed here).

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages are installed"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: run as root or install sudo" >&2; exit 1; }
  sudo="sudo"
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
