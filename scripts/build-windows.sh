#!/usr/bin/env bash
# Builds the Windows programs (32-bit x86, static, with Debian's mingw-w64) into
# build/windows-release/bin: zensrv.exe, the connection service, and mkgroup.exe, the
# network creation tool. The first run also builds
# libcurl for Windows from Debian's source package (about a minute; needs the deb-src entry
# that .ci/setup adds).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$top/build/windows-release
cmake -S "$top" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" >/dev/null
cmake --build "$out" -j "$(nproc)" --target zensrv mkgroup
echo "$out/bin/zensrv.exe"
echo "$out/bin/mkgroup.exe"
