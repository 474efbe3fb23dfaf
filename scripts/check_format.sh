#!/usr/bin/env bash
# Fails when a C++ file of the project is not in clang-format's form (.clang-format).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
