#!/usr/bin/env bash
# Builds the .deb from a build folder and checks it with lintian at its
# strictest, unpacks it into a scratch root, validates its desktop entry and
# metainfo, starts the unpacked program offscreen until its window is up, and
# on an X11 server (Xvfb) compares the window's class with the desktop entry.
set -euo pipefail
build=$(cd "${1:-build/dev}" && pwd)

rm -rf "$build/package"
(cd "$build" && cpack -B "$build/package" >/dev/null)
deb=$(ls "$build"/package/veltrane_*.deb)
echo "package: $deb"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in "fonts-arphic-uming | fonts-noto-cjk" qt6-translations-l10n libqt6widgets6; do
  if [[ $depends != *"$needed"* ]]; then
    echo "the package does not depend on $needed: $depends" >&2
    exit 1
  fi
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

# Debian's package checks, pedantic ones too: an error or a warning fails,
# and so do the hardening and stripping tags, though lintian counts them as
# information only. The remaining tags are printed.
if ! tags=$(lintian --pedantic --display-info --display-experimental --fail-on error,warning "$deb" 2>"$root/lintian.err"); then
  cat "$root/lintian.err" >&2
  echo "$tags" >&2
  echo "lintian fails the package" >&2
  exit 1
fi
[[ -z $tags ]] || echo "$tags"
if grep -E 'hardening-no-|binary-has-unneeded-section|unstripped-binary' <<<"$tags" >&2; then
  echo "the programs are not hardened or not stripped as Debian builds them" >&2
  exit 1
fi

dpkg-deb -x "$deb" "$root"
doc="$root/usr/share/doc/veltrane"
/usr/bin/python3 "$(dirname "$0")/check-copyright.py" "$doc/copyright" "$(dirname "$0")/../LICENSE"
zcat "$doc/changelog.gz" >"$root/changelog"
logged=$(dpkg-parsechangelog -l "$root/changelog" -S Version)
[[ $logged == "$(dpkg-deb -f "$deb" Version)" ]] || { echo "the changelog's latest version is $logged" >&2; exit 1; }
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

"$root/usr/bin/veltrane" --version | grep -qx "veltrane $(dpkg-deb -f "$deb" Version)"
"$root/usr/bin/veltrane-cli" --version | grep -q "$(dpkg-deb -f "$deb" Version)"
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
echo "package check passed"
