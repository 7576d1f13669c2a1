#!/usr/bin/env bash
# Builds the .debs from a build folder: veltrane and, when the build has
# veltrane-mpi-fit (VELTRANE_MPI), veltrane-mpi. Checks each with lintian at
# its strictest and unpacks it into a scratch root; validates veltrane's
# desktop entry and metainfo, starts its unpacked program offscreen until its
# window is up, and on an X11 server (Xvfb) compares the window's class with
# the desktop entry; runs the unpacked veltrane-mpi-fit under mpirun against
# the unpacked veltrane-cli fit.
set -euo pipefail
build=$(cd "${1:-build/dev}" && pwd)
scripts=$(cd "$(dirname "$0")" && pwd)

rm -rf "$build/package"
(cd "$build" && cpack -B "$build/package" >/dev/null)
deb=$(ls "$build"/package/veltrane_*.deb)
echo "package: $deb"
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
for needed in "fonts-arphic-uming | fonts-noto-cjk" qt6-translations-l10n libqt6widgets6; do
  if [[ $depends != *"$needed"* ]]; then
    echo "the package does not depend on $needed: $depends" >&2
    exit 1
  fi
done
# The calculator runs where no MPI is installed.
if [[ $depends == *mpi* ]]; then
  echo "veltrane depends on MPI: $depends" >&2
  exit 1
fi

mpi=$(sed -n 's/^VELTRANE_MPI:BOOL=//p' "$build/CMakeCache.txt")
mpi_debs=("$build"/package/veltrane-mpi_*.deb)
[[ -e ${mpi_debs[0]} ]] || mpi_debs=()
if [[ $mpi == ON ]]; then
  [[ ${#mpi_debs[@]} == 1 ]] || { echo "VELTRANE_MPI is on but CPack wrote no veltrane-mpi package" >&2; exit 1; }
  mpi_deb=${mpi_debs[0]}
  echo "package: $mpi_deb"
else
  [[ ${#mpi_debs[@]} == 0 ]] || { echo "VELTRANE_MPI is off but CPack wrote ${mpi_debs[*]}" >&2; exit 1; }
  mpi_deb=
  echo "VELTRANE_MPI is off: no veltrane-mpi package to build or check"
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

# Debian's package checks, pedantic ones too: an error or a warning fails,
# and so do the hardening and stripping tags, though lintian counts them as
# information only. The remaining tags are printed.
lint() {
  local tags
  if ! tags=$(lintian --pedantic --display-info --display-experimental --fail-on error,warning "$1" 2>"$root/lintian.err"); then
    cat "$root/lintian.err" >&2
    echo "$tags" >&2
    echo "lintian fails $1" >&2
    exit 1
  fi
  [[ -z $tags ]] || echo "$tags"
  if grep -E 'hardening-no-|binary-has-unneeded-section|unstripped-binary' <<<"$tags" >&2; then
    echo "the programs of $1 are not hardened or not stripped as Debian builds them" >&2
    exit 1
  fi
}

# The copyright file and the changelog every package carries in its own
# /usr/share/doc folder.
check_doc() {
  local doc=$1 changelog logged
  /usr/bin/python3 "$scripts/check-copyright.py" "$doc/copyright" "$scripts/../LICENSE"
  changelog=$(mktemp -p "$root")
  zcat "$doc/changelog.gz" >"$changelog"
  logged=$(dpkg-parsechangelog -l "$changelog" -S Version)
  [[ $logged == "$version" ]] || { echo "$doc: the changelog's latest version is $logged" >&2; exit 1; }
}

lint "$deb"
dpkg-deb -x "$deb" "$root"
check_doc "$root/usr/share/doc/veltrane"
desktop-file-validate "$root"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
for size in 16 24 32 48 64 128 256; do
  test -s "$root/usr/share/icons/hicolor/${size}x${size}/apps/io.github.veltrane.Veltrane.png"
done
test -s "$root/usr/share/icons/hicolor/scalable/apps/io.github.veltrane.Veltrane.svg"
test -s "$root/usr/share/man/man1/veltrane.1.gz"
test -s "$root/usr/share/man/man1/veltrane-cli.1.gz"
completion="$root/usr/share/bash-completion/completions/veltrane-cli"
completed=$(bash -c 'source "$1"; COMP_WORDS=(veltrane-cli --json p); COMP_CWORD=2; _veltrane_cli; echo "${COMPREPLY[*]}"' _ "$completion")
[[ $completed == perf ]] || { echo "the bash completion offers '$completed' for 'p'" >&2; exit 1; }

"$root/usr/bin/veltrane" --version | grep -qx "veltrane $version"
"$root/usr/bin/veltrane-cli" --version | grep -q "$version"
shown=$(timeout 60 "$root/usr/bin/veltrane" -platform offscreen --check 2>/dev/null)
echo "$shown"
[[ $shown == *"is up"* ]]

# X11 docks match a window to its launcher by the window's class.
title=${shown#*\"}
title=${title%%\"*}
wm_class=$(sed -n 's/^StartupWMClass=//p' "$root"/usr/share/applications/*.desktop)
# Started on Xvfb, the program is ended once xprop has read its window.
class=$(timeout 120 xvfb-run -a bash -c '
  "$1" -platform xcb 2>/dev/null &
  pid=$!
  for ((tries = 0; tries < 300; tries++)); do
    class=$(xprop -name "$2" WM_CLASS 2>/dev/null) && break
    sleep 0.1
  done
  kill "$pid"
  wait "$pid" 2>/dev/null
  echo "$class"' _ "$root/usr/bin/veltrane" "$title")
echo "the window's class on X11: ${class#*= }; the desktop entry's StartupWMClass: $wm_class"
[[ -n $wm_class && $class == "WM_CLASS(STRING) = "*", \"$wm_class\"" ]] ||
  { echo "the window's class does not match the desktop entry" >&2; exit 1; }

if [[ -n $mpi_deb ]]; then
  [[ $(dpkg-deb -f "$mpi_deb" Version) == "$version" ]] || { echo "veltrane-mpi is not version $version" >&2; exit 1; }
  mpi_depends=$(dpkg-deb -f "$mpi_deb" Depends)
  for needed in openmpi-bin libopenmpi; do
    [[ $mpi_depends == *"$needed"* ]] || { echo "veltrane-mpi does not depend on $needed: $mpi_depends" >&2; exit 1; }
  done
  # Both packages install side by side: no file in both.
  shared=$(comm -12 <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort) \
    <(dpkg-deb -c "$mpi_deb" | awk '$1 !~ /^d/ {print $6}' | sort))
  [[ -z $shared ]] || { echo "files in both packages: $shared" >&2; exit 1; }
  lint "$mpi_deb"
  mpi_root="$root/mpi"
  dpkg-deb -x "$mpi_deb" "$mpi_root"
  check_doc "$mpi_root/usr/share/doc/veltrane-mpi"
  test -s "$mpi_root/usr/share/man/man1/veltrane-mpi-fit.1.gz"
  fit="$mpi_root/usr/bin/veltrane-mpi-fit"
  shown=$("$fit" --version)
  [[ $shown == "veltrane-mpi-fit $version" ]] || { echo "veltrane-mpi-fit --version prints '$shown'" >&2; exit 1; }
  shown=$("$fit" --help)
  [[ $shown == "usage: mpirun -n R veltrane-mpi-fit "* ]] || { echo "veltrane-mpi-fit --help prints '$shown'" >&2; exit 1; }
  # A fit over two ranks from one file per rank gives what the unpacked
  # veltrane-cli fit gives on the whole data.
  work="$root/fit"
  mkdir "$work"
  printf '1 0\n2 1\n3 5\n' >"$work/x.0.txt"
  printf '4 2\n5 3\n' >"$work/x.1.txt"
  printf '3\n5\n8\n' >"$work/y.0.txt"
  printf '9\n12\n' >"$work/y.1.txt"
  cat "$work"/x.[01].txt >"$work/x.txt"
  cat "$work"/y.[01].txt >"$work/y.txt"
  alone=$(cd "$work" && "$root/usr/bin/veltrane-cli" fit x.txt y.txt)
  ranks=$(cd "$work" && timeout 120 mpirun --oversubscribe --allow-run-as-root -n 2 "$fit" 'x.{rank}.txt' 'y.{rank}.txt')
  echo "veltrane-mpi-fit on 2 ranks: ${ranks//$'\n'/ }"
  [[ $ranks == "$alone" ]] || { echo "veltrane-mpi-fit gives '$ranks' where veltrane-cli fit gives '$alone'" >&2; exit 1; }
fi
echo "package check passed"
