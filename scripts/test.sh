#!/usr/bin/env bash
# Sets up and builds with warnings as errors, checks the format and clang-tidy, then runs every
# test: the unit tests (ctest), again under ASan and UBSan and under TSan, the system tests on the
# real binary (pytest with Debian's python3), then a bounded fuzz run.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$repo/scripts/setup.sh" -DKVR_WERROR=ON -DKVR_TESTS=ON
"$repo/scripts/check_format.sh"
# clang-tidy (.clang-tidy) on every file the main build compiles, the unit tests included; a
# finding fails the run. Only the findings are shown, not the commands and counts around them.
tidy_log="$repo/build/clang-tidy.log"
if ! run-clang-tidy-14 -p "$repo/build" -quiet -j"$(nproc)" "^$repo/(platform|fiscal|spooler)/" \
  >"$tidy_log" 2>&1; then
  sed 's/\x1b\[[0-9;]*m//g' "$tidy_log" | grep -Ev '^(clang-tidy-14 |[0-9]+ .* generated\.$)' || true
  echo "clang-tidy: findings above (whole output in $tidy_log)" >&2
  exit 1
fi
ctest --test-dir "$repo/build" --output-on-failure -j"$(nproc)"
# The unit tests once more under ASan and UBSan, in a second build folder; a report fails the
# run. Unoptimised, it builds in half the time and the tests still take seconds. Warnings are the
# first build's business: instrumented, g++ loses the range facts that keep some of them quiet.
cmake -S "$repo" -B "$repo/build-asan" -DCMAKE_BUILD_TYPE=Debug -DKVR_TESTS=ON -DKVR_SANITIZE=ON \
  >/dev/null
cmake --build "$repo/build-asan" -j"$(nproc)" --target platform_tests fiscal_tests spooler_tests
ctest --test-dir "$repo/build-asan" --output-on-failure -j"$(nproc)"
# And under TSan in a third folder; a report fails the run. The network tests of every floor run
# their servers, peers and stoppers on threads of their own, so all three binaries run whole.
cmake -S "$repo" -B "$repo/build-tsan" -DCMAKE_BUILD_TYPE=Debug -DKVR_TESTS=ON -DKVR_TSAN=ON \
  >/dev/null
cmake --build "$repo/build-tsan" -j"$(nproc)" --target platform_tests fiscal_tests spooler_tests
ctest --test-dir "$repo/build-tsan" --output-on-failure -j"$(nproc)"
cd "$repo"
# The system tests run side by side (each spooler in its own folder, on its own ports); most
# of their time is waiting on a spooler, a printer or a server.
/usr/bin/python3 -m pytest -q -n 8 --dist loadgroup tests
# A bounded run of every fuzz target (ASan + UBSan); a crash fails the run.
"$repo/scripts/fuzz.sh" "${KVR_FUZZ_SECONDS:-30}"
