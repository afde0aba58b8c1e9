#!/usr/bin/env bash
# Installs what is needed, builds, makes a demo working folder with a knjig.fdb made from the
# test fixture, and runs the upgrade on it unattended with the embedded engine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
rm -rf demo && mkdir demo
build/tests/velmor-fixture demo/knjig.fdb
cd demo
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  ../build/velmor "$PWD/knjig.fdb"
else
  ../build/velmor
fi
