#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite through CTest.
# Extra arguments go to ctest (for example -R tst_inifile or -L e2e).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec dbus-run-session -- scripts/test-session.sh \
  ctest --test-dir build --output-on-failure -j2 "$@"
