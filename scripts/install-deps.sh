#!/usr/bin/env bash
# Installs what building, testing and running Velmor needs on Debian 12 (run as root).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
if ! { apt-get update && apt-get install -y \
    g++ cmake ninja-build libgtest-dev libgmock-dev \
    qt6-base-dev \
    firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils; } >"$log" 2>&1; then
  cat "$log"
  exit 1
fi
rm -f "$log"
