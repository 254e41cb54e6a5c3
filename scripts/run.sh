#!/usr/bin/env bash
# On a fresh Debian 12 machine: installs what is needed, builds kelvor and
# starts its window.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

cmake -S . -B build/run -DCMAKE_BUILD_TYPE=Release
cmake --build build/run -j "$(nproc)" --target kelvor
exec build/run/kelvor
