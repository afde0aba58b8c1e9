#!/usr/bin/env bash
# Installs what is needed, builds and runs every test; the server test runs against a local
# Firebird server started for the run and stopped after it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen
bash scripts/server.sh start
trap 'bash scripts/server.sh stop' EXIT
export VELMOR_SERVER_TEST=1
ctest --test-dir build -j "$(nproc)" --output-on-failure
