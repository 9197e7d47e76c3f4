#!/usr/bin/env bash
# Installs what is missing, builds, and starts the desktop program with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j"$(nproc 2>/dev/null || echo 2)"
for exe in build/release/app/tarnel build/release/cli/tarnel-cli; do
  if [ -x "$exe" ]; then
    exec "$exe" "$@"
  fi
done
echo "Built the libraries, tests and benchmarks in build/release; no program to start yet." >&2
