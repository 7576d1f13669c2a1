#!/usr/bin/env bash
# veltrane's command line: --version and --help print without a display and
# fail when their output cannot be written, Qt's own -platform is accepted, a
# missing display ends it with one line and status 1, a wrong option or an
# operand with the reason, the usage line and status 1, and --check shows the
# window and ends.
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

# Output that cannot be written is a failure, whichever option printed it.
for option in --version -v --help -h --help-all; do
  err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$veltrane" "$option" 2>&1 >/dev/full)
  code=$?
  [[ $code == 1 && $err == "veltrane: cannot write standard output: No space left on device" ]] ||
    fail "$option to a full disk gave status $code and '$err'"
done
err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$veltrane" --version 2>&1 >&-)
code=$?
[[ $code == 1 && $err == "veltrane: cannot write standard output: Bad file descriptor" ]] ||
  fail "--version to a closed standard output gave status $code and '$err'"

# The window takes no operands; after "--" an option is one too.
usage="Usage: $veltrane [options]"
while IFS='|' read -r arguments reason; do
  read -ra words <<<"$arguments"
  err=$(timeout 20 "$veltrane" -platform offscreen "${words[@]}" 2>&1 >/dev/null)
  code=$?
  # Qt's own warnings may come first.
  [[ $code == 1 && $(tail -n 2 <<<"$err") == "veltrane: $reason"$'\n'"$usage" ]] ||
    fail "'$arguments' gave status $code and '$err'"
done <<'CASES'
--frobnicate|Unknown option 'frobnicate'.
extra-argument|Unexpected argument 'extra-argument'.
--check extra-argument|Unexpected argument 'extra-argument'.
-- --check|Unexpected argument '--check'.
CASES

out=$(timeout 60 "$veltrane" -platform offscreen --check 2>/dev/null)
code=$?
[[ $code == 0 && $out == 'veltrane: the window "Veltrane    Orlinde" is up'* ]] || fail "--check gave status $code and '$out'"
err=$(timeout 60 "$veltrane" -platform offscreen --check 2>&1 >/dev/full)
code=$?
[[ $code == 1 && $err == *"veltrane: cannot write standard output: No space left on device" ]] ||
  fail "--check to a full disk gave status $code and '$err'"

[[ $status == 0 ]] && echo "veltrane's command line behaves"
exit $status
