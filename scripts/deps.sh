#!/usr/bin/env bash
# Installs the Debian 12 packages Melodex needs to build, run and test, when any
# is missing. Runs apt-get as root, or through sudo when there is one.
set -euo pipefail
packages=(
    build-essential cmake pkg-config git
    qt6-base-dev qt6-translations-l10n libgl-dev libtag1-dev lame
    flac vorbis-tools opus-tools wavpack ffmpeg # the other formats' test songs
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    fonts-dejavu-core fonts-liberation2 xdg-utils
    clang libclang-rt-14-dev clang-format
    e2fsprogs mount # the real-mount test: mkfs.ext4, mount -o loop
    openssh-server openssh-client sshfs # the shared-folder test: sshd on 127.0.0.1, two mounts
    xvfb xauth xdotool x11-utils # the real window's place on a scaled X screen
)
# Extra sets: --gui-tools (driving the window under Xvfb), --bench (the tools the
# benchmarks compare with), --coverage (llvm-profdata and llvm-cov for the fuzz
# coverage report), --package (building and checking the Debian package).
for set in "$@"; do
    case "$set" in
    --gui-tools) packages+=(xvfb xauth xdotool imagemagick x11-utils dbus at-spi2-core
                            python3-pyatspi file) ;;
    --bench) packages+=(ripgrep) ;;
    --coverage) packages+=(llvm-14) ;;
    --package) packages+=(dpkg-dev file desktop-file-utils appstream lintian xvfb xdotool) ;;
    esac
done
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "Missing packages and no way to install them as root: ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
