#!/usr/bin/env bash
# Fresh machine to green tests: install packages, configure, build, run every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)"
cd build
source ../scripts/display.sh
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
