#!/usr/bin/env bash
# Sets up and builds the spooler alone (not the tests), then runs it in the current directory (it
# creates Request.tps and KVRSpooler.INI here). Arguments go to the spooler ("/netall", ...).
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$repo/scripts/setup.sh" --target kvrspooler
exec "$repo/build/kvrspooler" "$@"
