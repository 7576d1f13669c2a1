#!/usr/bin/env bash
# Builds the .deb from a build folder, unpacks it into a scratch root,
# validates its desktop entry and metainfo, and starts the unpacked program
# offscreen until its window is up.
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
dpkg-deb -x "$deb" "$root"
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
echo "package check passed"
