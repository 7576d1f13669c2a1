#!/usr/bin/env bash
# veltrane-mpi-fit with R = 1, 2, 4 ranks x T threads against one process
# (veltrane-cli fit) with the same R x T threads, on one .npy file in the
# page cache; best and median of REPEATS runs, and the last rank's phases
# (from its process's start: MPI's own start-up is the first). BANDS="2 4 8"
# also runs R = 2 and 4 with each of those --bands.
#   bash bench/mpi_fit_bench.sh BUILD_DIR [M N [THREADS [REPEATS]]]   (default 1000000 500 8 3)
set -euo pipefail
build=${1:?usage: [BANDS="T1 T2 ..."] mpi_fit_bench.sh BUILD_DIR [M N [THREADS [REPEATS]]]}
m=${2:-1000000} n=${3:-500} total=${4:-8} repeats=${5:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work" "$m" "$n" <<'PY'
import sys, numpy as np
work, m, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = np.random.default_rng(42)
x = np.lib.format.open_memmap(f"{work}/x.npy", mode="w+", dtype="<f8", shape=(m, n))
for i in range(0, m, 50000):
    x[i:i + 50000] = rng.uniform(-1, 1, (min(50000, m - i), n))
x.flush()
np.save(f"{work}/y.npy", rng.uniform(-1, 1, m))
PY
cat "$work/x.npy" "$work/y.npy" >/dev/null  # into the page cache
mpirun=(mpirun --oversubscribe --allow-run-as-root --bind-to none)

# Seconds of one run of the command, its output compared with the first.
run() {
  local start end
  start=$(date +%s.%N)
  "$@" >"$work/out" 2>"$work/err"
  end=$(date +%s.%N)
  if [ -f "$work/expected" ]; then cmp -s "$work/out" "$work/expected" || { echo "different coefficients" >&2; exit 1; }; else cp "$work/out" "$work/expected"; fi
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
figures() {
  sort -n | awk '{a[NR]=$1} END {printf "best %7.3f s  median %7.3f s", a[1], a[int((NR+1)/2)]}'
}

echo "fit of $m x $n from the page cache, $total threads in all; $repeats runs each"
line=$(for _ in $(seq "$repeats"); do run env VELTRANE_THREADS="$total" "$build/veltrane-cli" --json fit "$work/x.npy" "$work/y.npy"; done | figures)
echo "  one process, $total threads:        $line"
# The last rank's phases, from --times.
phases() {
  env VELTRANE_THREADS="$1" "${mpirun[@]}" -n "$2" "$build/veltrane-mpi-fit" --times "${@:3}" "$work/x.npy" "$work/y.npy" 2>&1 >/dev/null |
    grep "^rank $(($2 - 1)):" | sed 's/^/      /'
}
for ranks in 1 2 4; do
  threads=$((total / ranks))
  line=$(for _ in $(seq "$repeats"); do run env VELTRANE_THREADS="$threads" "${mpirun[@]}" -n "$ranks" "$build/veltrane-mpi-fit" --json "$work/x.npy" "$work/y.npy"; done | figures)
  echo "  $ranks ranks x $threads threads:          $line"
  phases "$threads" "$ranks"
done
for bands in ${BANDS:-}; do
  for ranks in 2 4; do
    threads=$((total / ranks))
    line=$(for _ in $(seq "$repeats"); do run env VELTRANE_THREADS="$threads" "${mpirun[@]}" -n "$ranks" "$build/veltrane-mpi-fit" --json --bands "$bands" "$work/x.npy" "$work/y.npy"; done | figures)
    echo "  $ranks ranks x $threads threads, $bands bands: $line"
    phases "$threads" "$ranks" --bands "$bands" | grep -E "wait|gram|fold"
  done
done
