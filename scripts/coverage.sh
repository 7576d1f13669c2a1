#!/usr/bin/env bash
# Builds the engine tests with gcov instrumentation, runs them, and prints
# the line and branch coverage of each file of matrix/kernels/,
# matrix/parallel/ and matrix/stream/. Branches that only throw, and those on lines without
# code, are left out: they are the compiler's, not the kernels'. Extra
# arguments go to gcovr (for example --html-details build/coverage/report.html).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-debian.sh

# The engine alone (with Highway): neither Qt nor OpenBLAS is needed here.
ensure_packages g++ cmake ninja-build pkgconf libgtest-dev libhwy-dev nlohmann-json3-dev locales gcovr
ensure_locale de_DE UTF-8   # the decimal-comma locale the number tests switch to

jobs=$(nproc)
echo "=== coverage: configure and build"
cmake --preset coverage >/dev/null
cmake --build --preset coverage -j "$jobs"
# Counts of earlier runs (and of the test listing the build makes) would add up.
find build/coverage -name '*.gcda' -delete
echo "=== coverage: engine tests"
ctest --preset coverage -j "$jobs" --progress

# Only the folders this run wrote counts to: object folders left over from
# an earlier layout of the build would describe sources as they were.
mapfile -t counted < <(find build/coverage -name '*.gcda' -printf '%h\n' | sort -u)
filters=(--root . --filter 'matrix/kernels/' --filter 'matrix/parallel/' --filter 'matrix/stream/' --exclude-throw-branches --exclude-unreachable-branches)
echo "=== coverage: lines of matrix/kernels/, matrix/parallel/ and matrix/stream/"
gcovr "${counted[@]}" "${filters[@]}" --txt "$@"
echo "=== coverage: branches of matrix/kernels/, matrix/parallel/ and matrix/stream/"
gcovr "${counted[@]}" "${filters[@]}" --branches --txt
