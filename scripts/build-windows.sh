#!/usr/bin/env bash
# Builds the Windows programs (32-bit x86, static, with Debian's mingw-w64) into
# build/windows/bin: zensrv.exe, the connection service, and mkgroup.exe, the network
# creation tool. The tree is the one the test command builds and tests, so either reuses
# the other's work. The first run also builds libcurl for Windows from Debian's source
# package (about a minute; needs the deb-src entry that .ci/setup adds).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$top/build/windows
cmake -S "$top" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" >/dev/null
cmake --build "$out" --target zensrv mkgroup
echo "$out/bin/zensrv.exe"
echo "$out/bin/mkgroup.exe"
