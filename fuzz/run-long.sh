#!/usr/bin/env bash
# The fuzz targets for longer: builds the fuzz preset, then runs every
# target at once, each on its own processor, for MINUTES (default 30):
#   bash fuzz/run-long.sh [MINUTES]
# Each target keeps what it found in build/fuzz/corpus/, so a later run
# starts from there; faults land in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-30}
source scripts/ensure-debian.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

targets=(text_form window engine_oracle)
cpus=($(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | while IFS=- read -r a b; do seq "$a" "${b:-$a}"; done))
pids=()
for i in "${!targets[@]}"; do
  cpu=${cpus[$((i % ${#cpus[@]}))]}
  taskset -c "$cpu" bash fuzz/run-target.sh "${targets[$i]}" $((minutes * 60)) &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit "$failed"
