#!/usr/bin/env bash
# Starts or stops the Firebird server that the server test uses (run as root):
#   bash scripts/server.sh start   SYSDBA's password := ISC_PASSWORD (default "lodgepine"),
#                                  then the server as user firebird on 127.0.0.1:3050
#   bash scripts/server.sh stop
set -euo pipefail

security=/var/lib/firebird/3.0/system/security3.fdb
pidfile=/tmp/velmor-server.pid
# Lock files of the server's own: the embedded engines of the tests, running as root, keep theirs
# in /tmp/firebird, and a lock folder made by root is no use to the user firebird.
lock=/tmp/velmor-server-lock

stop() {
  start-stop-daemon --stop --quiet --oknodo --pidfile "$pidfile" --remove-pidfile \
    --exec /usr/sbin/firebird --retry TERM/10/KILL/5
}

case "${1:-}" in
  start)
    stop
    # The packaged service would hold the port, with a password of its own.
    if pidof fbguard >/dev/null; then service firebird3.0 stop >/dev/null; fi
    if (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; then
      echo "Port 3050 is taken by another program." >&2
      exit 1
    fi
    # Set while no server holds the security database: isql opens it through the embedded engine.
    password=${ISC_PASSWORD:-lodgepine}
    echo "create or alter user SYSDBA password '${password//\'/\'\'}';" |
      isql-fb -q -bail -user SYSDBA "$security"
    install -d -o firebird -g firebird -m 0770 "$lock"
    FIREBIRD_LOCK=$lock start-stop-daemon --start --background --make-pidfile \
      --pidfile "$pidfile" --chuid firebird:firebird --exec /usr/sbin/firebird
    for _ in $(seq 150); do
      if (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; then exit 0; fi
      sleep 0.2
    done
    echo "The Firebird server did not start on 127.0.0.1:3050." >&2
    tail -n 20 /var/log/firebird/firebird3.0.log >&2 || true
    stop
    exit 1
    ;;
  stop)
    stop
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
