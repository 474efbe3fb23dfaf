#!/usr/bin/env bash
# Sets up and builds with warnings as errors, then runs every test: the unit tests (ctest) and
# the system tests on the real binary (pytest with Debian's python3), then a bounded fuzz run.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$repo/scripts/setup.sh" -DKVR_WERROR=ON -DKVR_TESTS=ON
"$repo/scripts/check_format.sh"
ctest --test-dir "$repo/build" --output-on-failure -j"$(nproc)"
cd "$repo"
/usr/bin/python3 -m pytest -q tests
# A bounded run of every fuzz target (ASan + UBSan); a crash fails the run.
"$repo/scripts/fuzz.sh" "${KVR_FUZZ_SECONDS:-30}"
