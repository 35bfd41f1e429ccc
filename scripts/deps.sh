#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, and with --all also those for the fuzzers
# and for running the Standalone app without a desktop. Installs nothing when everything is there.
set -euo pipefail

packages=(
  # JUCE 7.0.5; it pulls in most of the -dev packages its modules include.
  juce-modules-source
  cmake ninja-build g++ pkg-config
  # Debian's JUCE leaves FLAC and Ogg Vorbis to the system libraries.
  libflac-dev libvorbis-dev libogg-dev
  # Headers JUCE's GUI and audio code include, named here so that nothing rests on indirect dependencies.
  libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxrender-dev
  libfreetype-dev libasound2-dev
  libgtest-dev libbenchmark-dev
  # The formatting check; other major versions format differently.
  clang-format-14
  # The editor's serif family P052, a free Palatino-like face. JUCE's font scan reads only the folders named in
  # /etc/fonts/fonts.conf itself, not conf.d; fonts under /usr/share/texmf (fonts-texgyre) stay unseen.
  fonts-urw-base35
  # A decimal-comma locale for the tests that check number texts ignore the process locale.
  locales
)
if [[ "${1:-}" == "--all" ]]; then
  packages+=(
    clang libclang-rt-14-dev # libFuzzer targets (CALDRITH_FUZZ=ON)
    xvfb xauth # the Standalone app needs a display: xvfb-run
  )
elif [[ $# -gt 0 ]]; then
  echo "usage: $0 [--all]" >&2
  exit 2
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
need_locale=false
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  need_locale=true
fi
if [[ ${#missing[@]} -eq 0 && $need_locale == false ]]; then
  exit 0
fi

if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "deps: installing packages or the de_DE.UTF-8 locale needs root, and there is no sudo" >&2
  exit 1
fi

if [[ ${#missing[@]} -gt 0 ]]; then
  echo "deps: installing ${missing[*]}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
if [[ $need_locale == true ]]; then
  echo "deps: compiling the de_DE.UTF-8 locale"
  "${as_root[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
