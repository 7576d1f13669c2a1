# Sourced by the scripts here: installs Debian packages and locales only when
# they are missing, so a second run costs nothing. Uses sudo when not root.

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# ensure_packages NAME...: apt-get update and install, only for the missing.
ensure_packages() {
  local missing=()
  local name
  for name in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q '^install ok installed$'; then
      missing+=("$name")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

# ensure_locale de_DE UTF-8: generates the locale unless it exists.
ensure_locale() {
  local lang=$1 charset=$2
  local wanted
  wanted=$(echo "$lang.$charset" | tr 'A-Z' 'a-z' | tr -d '-')
  if ! locale -a 2>/dev/null | tr 'A-Z' 'a-z' | tr -d '-' | grep -qx "$wanted"; then
    echo "Generating locale $lang.$charset"
    as_root localedef -i "$lang" -f "$charset" "$lang.$charset"
  fi
}

# What building and testing need; the Song face renders the Chinese texts,
# Qt's translations give its own texts in Chinese; numpy is the benchmark's
# peer (its smoke run is one of the tests); Open MPI builds veltrane-mpi-fit, whose tests
# run on this machine's ranks.
# dpkg-dev gives the dev preset Debian's hardening flags (dpkg-buildflags).
BUILD_PACKAGES=(g++ cmake ninja-build pkgconf libgtest-dev libhwy-dev locales nlohmann-json3-dev qt6-base-dev fonts-arphic-uming
  qt6-translations-l10n libopenblas-dev liblapacke-dev binutils python3-numpy dpkg-dev libopenmpi-dev openmpi-bin)
# What building the .deb and checking it need: the library scan of CPack
# (dpkg-shlibdeps, file), lintian, the parser of the copyright file, the
# validators of the desktop entry and metainfo, and an X11 server with xprop
# to read the window's class.
PACKAGE_CHECK_PACKAGES=(dpkg-dev file lintian python3-debian desktop-file-utils appstream xvfb xauth x11-utils)

# The style check: the layout (.clang-format) and the bugprone and
# performance checks (.clang-tidy).
STYLE_PACKAGES=(clang-format clang-tidy)

# The engine compiled for Arm (64-bit) as a check that it builds there
# unchanged: the cross compiler and its binutils.
CROSS_PACKAGES=(g++-aarch64-linux-gnu)

# The fuzz targets: clang with libFuzzer's runtime, and the symbolizer for
# their reports.
FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev llvm-14)
