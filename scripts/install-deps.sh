#!/usr/bin/env bash
# Installs what building, testing and running Velmor needs on Debian 12 (run as root).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
# Installing the server package would start its service; the tests start a server of their own
# (scripts/server.sh). A policy that denies the start is put in place for the install only.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' >"$policy"
  chmod 755 "$policy"
  trap 'rm -f "$policy"' EXIT
fi
if ! { apt-get update && apt-get install -y \
    g++ cmake ninja-build libgtest-dev libgmock-dev \
    qt6-base-dev libxcb1-dev xvfb xdotool \
    firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils \
    firebird3.0-server bindfs; } >"$log" 2>&1; then
  cat "$log"
  exit 1
fi
rm -f "$log"
