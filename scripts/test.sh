#!/usr/bin/env bash
# Installs what is missing, builds, and runs the engine tests under gcov
# (a report of the kernels' coverage, not a gate), then every test
# once plain (Release) and once under AddressSanitizer +
# UndefinedBehaviorSanitizer; the plain build is also packaged, the package
# checked by lintian, unpacked, validated and started, and the engine
# compiled for Arm without fused multiply-adds; then each fuzz target
# runs for a bounded time, and the threaded engine tests under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-debian.sh

ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_CHECK_PACKAGES[@]}" "${STYLE_PACKAGES[@]}"
ensure_packages "${FUZZ_PACKAGES[@]}"
ensure_locale de_DE UTF-8   # the decimal-comma locale the number tests switch to

bash scripts/coverage.sh   # a report of the kernels' line and branch coverage, never a gate

jobs=$(nproc)
for preset in dev asan; do
  echo "=== $preset: configure and build"
  bench=()
  if [ "$preset" = dev ]; then bench=(-DVELTRANE_BUILD_BENCH=ON); fi  # its smoke run is one of the tests
  cmake --preset "$preset" "${bench[@]}" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset: test"
  ctest --preset "$preset" -j "$jobs"
  if [ "$preset" = dev ]; then
    echo "=== dev: style"
    bash scripts/check-style.sh build/dev
    echo "=== dev: package"
    bash scripts/check-package.sh build/dev
    echo "=== the engine for Arm"
    bash scripts/check-arm.sh
  fi
done

# Each fuzz target from the seeds for a minute (VELTRANE_FUZZ_SECONDS).
echo "=== fuzz: configure and build"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
for target in text_form window engine_oracle; do
  bash fuzz/run-target.sh "$target" "${VELTRANE_FUZZ_SECONDS:-60}"
done

# The kernels, the thread pool and the fast-path comparisons under
# ThreadSanitizer (the test preset selects them).
echo "=== tsan: configure and build"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
echo "=== tsan: test"
ctest --preset tsan -j "$jobs"
