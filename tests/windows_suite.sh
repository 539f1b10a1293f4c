#!/usr/bin/env bash
# Builds the windows-x86 preset and runs its tests under Wine. Exit 77
# (reported by CTest as skipped) where the cross compiler or Wine is absent.
set -euo pipefail
cd "$1"
for tool in i686-w64-mingw32-g++-posix wine wineserver; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool not found (Debian: g++-mingw-w64-i686, wine, wine32:i386)"
    exit 77
  fi
done
export WINEDEBUG=-all
# One server for the whole run saves seconds on every start.
wineserver -p || true  # already running is fine
trap 'wineserver -k || true' EXIT
# Start Wine's own background processes now, detached from any pipe: started
# by the first test program, they would inherit CTest's pipe and hold it open.
wineboot -i </dev/null >/dev/null 2>&1 || true
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86
ctest --preset windows-x86
