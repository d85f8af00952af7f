#!/usr/bin/env bash
# Installs every Debian 12 package Pebblefuzz needs to build, run and test.
# Idempotent and non-interactive; safe to run again.
set -euo pipefail

packages=(
  # toolchain
  build-essential g++ cmake ninja-build ccache pkg-config git
  # a fast linker for the test programs
  lld
  clang libclang-rt-14-dev
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # audio and MIDI
  portaudio19-dev librtmidi-dev jackd2 libjack-jackd2-dev
  # conversion between the program's rate and a JACK server's
  libsamplerate0-dev
  # GUI
  qt6-base-dev libgl-dev fontconfig fonts-dejavu-core xvfb xauth x11-apps imagemagick
  # synthetic pointer input on the test X server (the toolbar drag test; the whole-program check
  # gives its input through the X server's XTEST extension itself)
  xdotool libxtst-dev
  # the locked JACK store test: a debugger stops a JACK client while it holds the store's lock
  gdb
  # test-only tools: reference WAVE decoding and generation, a comma-decimal locale
  libsndfile1-dev sox locales
  # the check that every registered test has a time limit
  python3
)

SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo -E); fi

# One query for all of them (the run command calls this at each start that has to configure).
declare -A installed=()
while read -r name state; do
  [ "$state" = "install ok installed" ] && installed["$name"]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update -q
  "${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# A locale with a decimal comma, so number-text tests can prove they ignore the locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [ -f /etc/locale.gen ]; then
    "${SUDO[@]}" sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | "${SUDO[@]}" tee -a /etc/locale.gen >/dev/null
  fi
  "${SUDO[@]}" locale-gen >/dev/null
fi
echo "install-deps: all packages present"
