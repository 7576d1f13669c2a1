#!/usr/bin/env bash
# veltrane's command line: --version and --help print without a display,
# Qt's own -platform is accepted, a wrong option and a missing display each
# end it with one line and status 1, and --check shows the window and ends.
set -uo pipefail
veltrane=$1
status=0
fail() { echo "FAIL: $*"; status=1; }

out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$veltrane" --version 2>/dev/null) || fail "--version exited $?"
[[ $out == "veltrane $2" ]] || fail "--version printed '$out'"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$veltrane" --help 2>/dev/null) || fail "--help exited $?"
[[ $out == *"--check"* && $out == *"--version"* ]] || fail "--help printed '$out'"

err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$veltrane" 2>&1 >/dev/null)
code=$?
[[ $code == 1 ]] || fail "without a display the status was $code"
[[ $(wc -l <<<"$err") == 1 && $err == "veltrane: no display could be opened"* ]] || fail "without a display it said '$err'"

err=$("$veltrane" -platform offscreen --frobnicate 2>&1 >/dev/null)
code=$?
[[ $code == 1 && $err == *frobnicate* ]] || fail "a wrong option gave status $code and '$err'"

out=$(timeout 60 "$veltrane" -platform offscreen --check 2>/dev/null)
code=$?
[[ $code == 0 && $out == 'veltrane: the window "Veltrane    Orlinde" is up'* ]] || fail "--check gave status $code and '$out'"

[[ $status == 0 ]] && echo "veltrane's command line behaves"
exit $status
