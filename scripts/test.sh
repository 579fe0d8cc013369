#!/usr/bin/env bash
# Sets up the machine (Debian packages), builds Kelvarin and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --tests
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVARIN_WERROR=ON -DKELVARIN_TESTS=ON
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
