#!/usr/bin/env bash
# Installs the Debian 12 packages Quillfen builds with, only those missing.
# Usage: scripts/install-deps.sh [--eval] [--package]   (--eval adds what the
# scoring and set benchmark scripts need: python3 with OpenCV and NumPy, GNU
# time; --package what building and checking the Debian packages needs)
# Qt 6 builds the window application; Xvfb, xdotool and ImageMagick let the
# tests start it on a virtual display and take a screenshot; libjpeg lets the
# codecs module check JPEG data for an early end; clang 14 with its runtime
# (libFuzzer, sanitizers) builds the fuzzers; GNU parallel, Slurm and munge
# run the many-images recipes' tests.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libopencv-dev libpng-dev libdeflate-dev libjpeg-dev libgtest-dev libgmock-dev
          libbenchmark-dev qt6-base-dev qt6-base-dev-tools libgl-dev xvfb xauth xdotool imagemagick
          fonts-dejavu-core clang-14 libclang-rt-14-dev parallel slurm-wlm munge)
for option in "$@"; do
  case $option in
    --eval) packages+=(python3-opencv python3-numpy time) ;;
    --package) packages+=(dpkg-dev lintian appstream desktop-file-utils libxml2-utils man-db
                          xdg-utils shared-mime-info) ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
