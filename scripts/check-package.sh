#!/usr/bin/env bash
# Checks a Melodex Debian package: its Depends, the desktop entry and the
# AppStream data it installs (desktop-file-validate, appstreamcli validate),
# its icons, and that the program it installs starts with Qt's texts in French
# and keeps its data in the user's data folder, writing nothing beside itself.
set -euo pipefail
deb="$1"
work="$(mktemp -d)"
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
root="$work/root"
dpkg-deb -x "$deb" "$root"

depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for need in qt6-translations-l10n xdg-utils libqt6widgets6 libqt6gui6 libqt6core6 libc6; do
    grep -Eq "(^|, )$need( |,|$)" <<<"$depends" || { echo "Depends lacks $need" >&2; exit 1; }
done

desktop-file-validate "$root"/usr/share/applications/*.desktop
appstreamcli validate --no-net --explain "$root"/usr/share/metainfo/*.metainfo.xml

icon="$(sed -n 's/^Icon=//p' "$root"/usr/share/applications/*.desktop)"
for size in 16 22 24 32 48 64 128; do
    png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png"
    file "$png" | grep -q "PNG image data, $size x $size" || { echo "icon $png: not ${size}x$size" >&2; exit 1; }
done

# The installed program, started by a user with a fresh home folder.
mkdir -p "$work/home"
before="$(ls -A "$root/usr/bin")"
env -u XDG_DATA_HOME HOME="$work/home" QT_QPA_PLATFORM=offscreen "$root/usr/bin/Melodex" &
pid=$!
for _ in $(seq 100); do
    grep -q qtbase_fr "/proc/$pid/maps" 2>/dev/null && [ -d "$work/home/.local/share/Melodex" ] && break
    sleep 0.1
done
kill -0 "$pid" || { echo "the program did not keep running" >&2; exit 1; }
# Qt keeps the French catalogue of its own texts mapped while it is installed.
grep -q '/qtbase_fr.qm' "/proc/$pid/maps" || { echo "Qt's French texts not loaded" >&2; exit 1; }
[ -d "$work/home/.local/share/Melodex" ] || { echo "no data folder" >&2; exit 1; }
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""
[ "$(ls -A "$root/usr/bin")" = "$before" ] || { echo "something was written beside the program" >&2; exit 1; }
echo "package checks: passed"
