#!/usr/bin/env bash
# Fails when a source file is not laid out as .clang-format says, or when
# clang-tidy's bugprone and performance checks (.clang-tidy) find anything.
# Usage: scripts/check-style.sh BUILD_DIR   (a build with compile_commands.json)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: check-style.sh BUILD_DIR}
cd "$root"

mapfile -t sources < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find base matrix res platform ui tools app tests bench fuzz -name '*.cpp' -o -name '*.h')
echo "format: ${#sources[@]} files"
clang-format --dry-run -Werror --style=file "${sources[@]}"

echo "tidy: the program's own sources"
run-clang-tidy -p "$build" -quiet -j "$(nproc)" "^$root/(base|matrix|res|platform|ui|tools|app)/.*\.cpp$" >"$build/tidy.log" 2>&1 || true
if grep -E '(warning|error):' "$build/tidy.log"; then
  echo "tidy: the findings above"
  exit 1
fi
echo "style: clean"
