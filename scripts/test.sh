#!/usr/bin/env bash
# Builds and runs every test: the native build under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the Windows build under wine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

native=$top/build/native-asan
cmake -S "$top" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZENDRA_SANITIZE=ON \
  -DZENDRA_BENCHMARKS=ON >/dev/null
cmake --build "$native" -j "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/scripts/lsan.supp}
(cd "$native" && ctest -j "$jobs" --output-on-failure --timeout 300)

# ThreadSanitizer over the tests whose code runs on several threads at once: the service
# object with its edge supervision, the edge runner, and the connect attempt. A build of
# their own, no suppressions; any report fails the run.
tsan=$top/build/native-tsan
cmake -S "$top" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZENDRA_THREAD_SANITIZER=ON >/dev/null
cmake --build "$tsan" -j "$jobs" --target service_tests edge_runner_tests connect_tests
for program in service_tests edge_runner_tests connect_tests; do
  TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/bin/$program" --gtest_brief=1
done

# The Windows build: the service, its tests and the end-to-end runs of zensrv.exe as a
# service under wine. Configuring a fresh tree first builds libcurl for Windows from
# Debian's source package (about a minute, once per tree).
windows=$top/build/windows
cmake -S "$top" -B "$windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" >/dev/null
cmake --build "$windows" -j "$jobs"
# One virtual display for the whole Windows run: message boxes need one, and a wine process
# that opens a window without a display breaks every window on its wineserver for a while.
display_file=$(mktemp)
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$display_file" </dev/null >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do [ -s "$display_file" ] && break; sleep 0.1; done
if [ -s "$display_file" ]; then
  export ZENDRA_WINE_DISPLAY=:$(head -n 1 "$display_file")
else
  echo "Xvfb did not start: the Windows tests run without a display" >&2
fi
rm -f "$display_file"
# ctest runs the test programs under wine, first to list their tests and then to run
# them: the prefix and a long-lived wineserver must exist before it starts.
source "$top/scripts/wine-env.sh"
trap 'wineserver -k >/dev/null 2>&1 || true; kill "$xvfb" 2>/dev/null || true' EXIT
(cd "$windows" && ctest -j "$jobs" --output-on-failure --timeout 300)
