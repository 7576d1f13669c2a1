#!/usr/bin/env bash
# Installs what is missing, builds the calculator and starts it. Without a
# display it says how to run it (a desktop session, or xvfb-run).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-debian.sh

ensure_packages "${BUILD_PACKAGES[@]}"
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" --target veltrane
exec build/dev/veltrane "$@"
