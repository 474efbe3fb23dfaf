#!/usr/bin/env bash
# Sets up and builds, then runs the spooler in the current directory (it creates Request.tps
# and KVRSpooler.INI here). Arguments go to the spooler ("/netall", ...).
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$repo/scripts/setup.sh"
exec "$repo/build/kvrspooler" "$@"
