#!/usr/bin/env bash
# Builds the Debian package build-package/melodex_<version>_<arch>.deb (installing
# what it needs), then checks what it installs (scripts/check-package.sh).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
scripts/deps.sh --package
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DMELODEX_TESTS=OFF -DMELODEX_WERROR=ON >/dev/null
cmake --build build-package -j"$(nproc)"
rm -f build-package/melodex_*.deb
(cd build-package && cpack -G DEB >/dev/null)
deb="$(ls build-package/melodex_*.deb)"
scripts/check-package.sh "$deb"
echo "package: $deb"
