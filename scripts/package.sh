#!/usr/bin/env bash
# Builds the Debian package in its own folder (default build-deb) with
# Debian's hardening flags, without the tests; prints the .deb's path.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# -Wdate-time would warn about the indexer's build stamp, which its fixed
# version line shows; SOURCE_DATE_EPOCH (the change log's date) makes it the
# same in every build instead.
cppflags=$(dpkg-buildflags --get CPPFLAGS | sed 's/-Wdate-time//')
export SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/changelog.Debian -S Timestamp)

# XTERM_TARBALL=FILE: the web page's xterm.js from that file, for a build without network.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF -DGLIDRAN_STATIC_GLXIDX=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  ${XTERM_TARBALL:+-DXTERM_TARBALL="$XTERM_TARBALL"} \
  -DGLIDRAN_DEFAULT_LIBRARY=/var/lib/glidran/library/glidran \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j"${JOBS:-6}"
rm -rf "$build/package"
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/package/*.deb
