#!/usr/bin/env bash
# Fails when an #include runs against the layers. Each folder may include
# its own headers and those of the layers below it, nothing else:
#   base <- matrix <- res/platform/ui ...; Qt only in platform/qt and app.
# Within the engine: matrix/parallel (the threads) <- matrix/kernels (the
# numbers) <- matrix; the threads know nothing of the numbers, only the
# cancel flag. Of the engine, the layers above see the matrix, its
# refusals, its random digits and the flag that cancels its long operations.
# Usage: scripts/check-layers.sh [ROOT]   (ROOT defaults to the project)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# folder -> the include prefixes it may use (its own first)
declare -A allowed=(
  [base]="base/"
  [matrix]="matrix/ base/"
  [matrix/kernels]="matrix/kernels/ matrix/parallel/ matrix/Cancellation.h base/"
  [matrix/parallel]="matrix/parallel/ matrix/Cancellation.h base/"
  [matrix/stream]="matrix/ base/"
  [res]="res/ base/"
  [platform/core]="platform/core/ res/ matrix/Refusals.h base/"
  [platform/skin]="platform/skin/ platform/core/ res/ base/"
  [platform/headless]="platform/headless/ platform/core/ res/ matrix/Cancellation.h base/"
  [platform/qt]="platform/qt/ platform/skin/ platform/core/ res/ matrix/Cancellation.h base/"
  [ui]="ui/ platform/core/ platform/skin/ res/ matrix/RealMatrix.h matrix/RandomDigits.h matrix/Refusals.h matrix/Cancellation.h base/"
  [tools]="tools/ ui/ platform/headless/ platform/core/ res/ matrix/ base/"
  [tools/mpi]="tools/ matrix/ base/"
  [app]="app/ ui/ platform/qt/ platform/core/ res/ base/"
)
# Folders whose code may include Qt.
qt_allowed="platform/qt app"

status=0
for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r file; do
    while IFS= read -r line; do
      number=${line%%:*}
      include=$(sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*//' <<<"$line")
      case $include in
        \"*\")
          path=${include#\"}; path=${path%\"}
          ok=no
          for prefix in ${allowed[$folder]}; do
            case $path in "$prefix"*) ok=yes; break ;; esac
          done
          # a header next to the file, by its bare name
          [[ $path != */* && -e "$(dirname "$file")/$path" ]] && ok=yes
          ;;
        \<Q*)
          ok=no
          for q in $qt_allowed; do [ "$folder" = "$q" ] && ok=yes; done
          path=$include
          ;;
        *) ok=yes ;;
      esac
      if [ "$ok" = no ]; then
        echo "$file:$number: $folder/ must not include $path"
        status=1
      fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$file" || true)
  done < <(find "$folder" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.in' \) | sort)
done
if [ $status -eq 0 ]; then echo "layers: every include points down"; fi
exit $status
