#!/usr/bin/env bash
# Runs a command inside what the tests need: a private runtime folder, an X
# server (Xvfb) for the end-to-end tests, and a PulseAudio null sink for the
# music tests. Meant to run inside dbus-run-session.
set -euo pipefail

runtime=$(mktemp -d /tmp/orvane-test-XXXXXX)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
export HOME="$runtime/home"
mkdir -p "$HOME"

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT

# The first free display number.
d=90
while [ -e "/tmp/.X11-unix/X$d" ] || [ -e "/tmp/.X$d-lock" ]; do d=$((d + 1)); done
Xvfb ":$d" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$d"
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X$d" ] && break
  sleep 0.05
done

if command -v pulseaudio >/dev/null; then
  pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
    --load="module-null-sink sink_name=null" --load="module-native-protocol-unix" \
    >/dev/null 2>&1 &
  pids+=($!)
  # The music tests look for an output device at once and skip without one.
  for _ in $(seq 1 100); do
    [ -S "$runtime/pulse/native" ] && break
    sleep 0.05
  done
fi

"$@"
