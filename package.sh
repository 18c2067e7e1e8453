#!/usr/bin/env bash
# Builds the Debian package build-package/melodex_<version>_<arch>.deb (installing
# what it needs), then checks it with lintian and checks what it installs
# (scripts/check-package.sh).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
scripts/deps.sh --package
# Debian's build flags, with all of its hardening (lintian looks for it).
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" \
    -DMELODEX_TESTS=OFF -DMELODEX_WERROR=ON >/dev/null
cmake --build build-package -j"$(nproc)"
rm -f build-package/melodex_*.deb
(cd build-package && cpack -G DEB >/dev/null)
deb="$(ls build-package/melodex_*.deb)"
scripts/check-package.sh "$deb"
echo "package: $deb"
