#!/usr/bin/env bash
# Installs the Debian packages that Kelvarin needs:
#   scripts/install-deps.sh           to build it and run it (scripts/run.sh)
#   scripts/install-deps.sh --tests   and to run every test (scripts/test.sh)
# Safe to run again: packages already present are left as they are.
set -euo pipefail

# Building and running: the compiler and build tools, the libraries (cairo and
# FFTW draw the tools' pictures; cpp-httplib serves kelvarin-listen's page,
# which draws with libjs-chart.js), the
# Python module's build (pybind11) and NumPy, which it runs on; go-md2man and
# gzip make the manual pages; dpkg-dev (dpkg-shlibdeps) finds the Debian
# packages' dependencies for cpack; the console font for the window.
packages=(
  cmake ninja-build g++ pkg-config git
  libcli11-dev libncurses-dev libsdl2-dev nlohmann-json3-dev
  libsndfile1-dev libsoxr-dev libpng-dev zlib1g-dev libcairo2-dev libfftw3-dev
  libmosquitto-dev libcpp-httplib-dev libjs-chart.js
  nlohmann-json3-dev libacl1-dev
  pybind11-dev python3-dev python3-numpy
  go-md2man gzip dpkg-dev
  console-setup-linux
)
# The tests and benchmarks besides: GoogleTest and Google Benchmark;
# tmux, Xvfb and strace to drive and watch the program; clang for the fuzz
# targets; a PulseAudio and a mosquitto to run against; pytest, Dask and
# distributed for the module and kelvarin-archive; man-db, bash-completion and
# zsh read the manual pages and run the completions; lintian checks the
# Debian packages; debootstrap and systemd-nspawn boot a Debian with systemd
# for the listener's unit; acl (setfacl) makes the password files that the
# listener refuses; openssl makes the certificates of the TLS broker; chromium
# shows the listener's page, driven through its DevTools protocol by
# python3-websocket, and python3-prometheus-client reads its metrics; sox makes
# the sounds of the quality benchmark's smoke run.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  tmux xvfb xauth
  strace
  clang-14 libclang-rt-14-dev
  pulseaudio pulseaudio-utils
  mosquitto mosquitto-clients acl openssl
  python3-pytest python3-dask python3-distributed
  man-db bash-completion zsh
  lintian
  debootstrap debian-archive-keyring systemd-container
  chromium python3-websocket python3-prometheus-client
  sox
)

case "${1:-}" in
  "") ;;
  --tests) packages+=("${test_packages[@]}") ;;
  *)
    echo "usage: $0 [--tests]" >&2
    exit 2
    ;;
esac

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
