#!/usr/bin/env bash
# Builds libcurl for the Windows programs, once per build tree: Debian ships no mingw-w64
# build of it, so it is compiled from Debian's own source package (the same version as the
# Linux build's libcurl), cross-built with the project's toolchain file, HTTP only, static.
# Needs a deb-src entry for the machine's Debian repositories (.ci/setup adds one).
#
#   scripts/build-curl-windows.sh BUILD_DIR
#
# Installs into BUILD_DIR/curl/install; when that holds a finished build of the wanted
# version it does nothing, so a rebuild of the tree does not repeat it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(mkdir -p "${1:?usage: build-curl-windows.sh BUILD_DIR}" && cd "$1" && pwd)
work=$build/curl
install=$work/install

# The version of the machine's own libcurl, whichever flavour of it is installed.
version=
for package in libcurl4-openssl-dev libcurl4-gnutls-dev libcurl4; do
  version=$(dpkg-query -W -f='${source:Version}\n' "$package" 2>/dev/null | head -n 1 || true)
  [ -n "$version" ] && break
done
if [ -z "$version" ]; then
  echo "build-curl-windows.sh: no libcurl package is installed (run .ci/setup)" >&2
  exit 1
fi
stamp=$install/built-from
if [ -f "$install/lib/libcurl.a" ] && [ "$(cat "$stamp" 2>/dev/null)" = "curl $version" ]; then
  exit 0
fi

echo "Building libcurl $version for Windows (once per build tree, about 2 minutes)" >&2
rm -rf "$work"
mkdir -p "$work/source"
(cd "$work/source" && apt-get source -qq "curl=$version" >"$work/source.log" 2>&1) || {
  cat "$work/source.log" >&2
  echo "build-curl-windows.sh: 'apt-get source curl' failed; is there a deb-src entry (.ci/setup)?" >&2
  exit 1
}
src=$(find "$work/source" -mindepth 1 -maxdepth 1 -type d -name 'curl-*' | head -n 1)

cmake -S "$src" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$install" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DHTTP_ONLY=ON \
  -DCURL_ENABLE_SSL=OFF -DCURL_USE_SCHANNEL=OFF -DCURL_USE_OPENSSL=OFF \
  -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
  -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF \
  -DUSE_NGHTTP2=OFF -DCURL_DISABLE_LDAP=ON \
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_WINDOWS_SSPI=OFF \
  >"$work/configure.log" 2>&1 || { tail -n 40 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" >"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" >"$work/install.log" 2>&1 || { tail -n 40 "$work/install.log" >&2; exit 1; }
echo "curl $version" >"$stamp"
