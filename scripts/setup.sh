#!/usr/bin/env bash
# Installs what the spooler needs on a Debian machine (only what is missing), then builds it.
# Usage: scripts/setup.sh [--target NAME] [extra cmake options...]
# With --target only that target is built (run.sh: the spooler, without the tests).
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target=()
if [ "${1:-}" = --target ]; then
  target=(--target "$2")
  shift 2
fi

packages=(build-essential cmake pkg-config sqlite3 libsqlite3-dev rapidjson-dev libsimpleini-dev
  libcurl4-openssl-dev zlib1g-dev ca-certificates libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-pytest python3-pytest-xdist python3-aiosmtpd python3-trustme clang
  libclang-rt-14-dev clang-format clang-tidy git)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "These Debian packages are missing: ${missing[*]}" >&2
      echo "Install them as root (apt-get install ...), or run this script as root." >&2
      exit 1
    fi
    sudo="sudo"
  fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

cmake -S "$repo" -B "$repo/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$repo/build" -j"$(nproc)" "${target[@]}"
