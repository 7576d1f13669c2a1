#!/usr/bin/env bash
# Compiles the engine (base/ and matrix/, the SIMD kernels' NEON targets
# among them) for 64-bit Arm with the project's own flags, and fails when
# an object holds a fused multiply-add. Linking would need Highway's Arm
# library, which an x86 machine does not have; its headers are the same.
#   bash scripts/check-arm.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-debian.sh
ensure_packages "${CROSS_PACKAGES[@]}"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

sources=(base/*.cpp matrix/*.cpp matrix/kernels/*.cpp matrix/parallel/*.cpp matrix/stream/*.cpp)
printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -I{} sh -c \
  'aarch64-linux-gnu-g++ -std=c++20 -O1 -ffp-contract=off -fno-fast-math -Wall -Wextra -Wpedantic -Wshadow -Werror -I. -c "$1" -o "$2/$(echo "$1" | tr / _).o"' _ {} "$out"

# The listings go to files: grep -q ending a pipe early would fail it
# under pipefail.
fused=0
for object in "$out"/*.o; do
  aarch64-linux-gnu-objdump -d "$object" >"$object.s"
  if grep -qE '\s(fmla|fmls|fmadd|fmsub|fnmadd|fnmsub)\s' "$object.s"; then
    echo "a fused multiply-add in $(basename "$object" .o)" >&2
    fused=1
  fi
done
[ "$fused" -eq 0 ] || exit 1
# The kernels must hold NEON code at all, or the check above proves nothing.
grep -qE '\sfmul\s+v[0-9]+\.2d' "$out"/matrix_kernels_SimdKernels.cpp.o.s ||
  { echo "no NEON multiplies in the SIMD kernels" >&2; exit 1; }
echo "arm64: ${#sources[@]} engine sources compile, NEON kernels, no fused multiply-add"
