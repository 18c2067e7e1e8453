#!/usr/bin/env bash
# Checks a Melodex Debian package: lintian with Debian's profile, silent (any
# error or warning fails, with no overrides), its Depends, the desktop entry and the
# AppStream data it installs (desktop-file-validate, appstreamcli validate),
# its icons, the command melodex and the manual page beside the program's own
# name, and that the program it installs starts with Qt's texts in French
# and keeps its data in the user's data folder, writing nothing beside itself;
# as root, that with its default settings it catalogues a disc really mounted
# under /media/USER/ when "Ajouter" is clicked.
set -euo pipefail
deb="$1"
work="$(mktemp -d)"
pid=""
xvfb=""
point=""
made_media=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    if [ -n "$point" ]; then
        mountpoint -q "$point" && { umount "$point" || umount -l "$point"; }
        rmdir "$point"
    fi
    [ -n "$made_media" ] && rmdir "$made_media"
    rm -rf "$work"
}
trap cleanup EXIT
root="$work/root"
dpkg-deb -x "$deb" "$root"

# lintian, which advises against unpacking packages as root, runs as nobody then,
# on a copy that nobody can read.
lint=(lintian --profile debian --fail-on error,warning --no-override --no-cfg
      --ignore-lintian-env --no-user-dirs)
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
    mkdir "$work/lintian"
    cp "$deb" "$work/lintian/"
    chmod -R a+rX "$work/lintian"
    chmod o+x "$work"
    (cd / && runuser -u nobody -- "${lint[@]}" "$work/lintian/$(basename "$deb")")
else
    "${lint[@]}" "$deb"
fi
echo "lintian: no error or warning"

depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for need in qt6-translations-l10n qt6-qpa-plugins xdg-utils libqt6widgets6 libqt6gui6 libqt6core6 libc6; do
    grep -Eq "(^|, )$need( |,|$)" <<<"$depends" || { echo "Depends lacks $need" >&2; exit 1; }
done

desktop-file-validate "$root"/usr/share/applications/*.desktop
appstreamcli validate --no-net --explain "$root"/usr/share/metainfo/*.metainfo.xml

icon="$(sed -n 's/^Icon=//p' "$root"/usr/share/applications/*.desktop)"
for size in 16 22 24 32 48 64 128; do
    png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png"
    file "$png" | grep -q "PNG image data, $size x $size" || { echo "icon $png: not ${size}x$size" >&2; exit 1; }
done

# Debian's lower-case command and manual page beside the program's own name.
[ "$(readlink "$root/usr/bin/melodex")" = Melodex ] || { echo "no command melodex -> Melodex" >&2; exit 1; }
for dir in man1 fr/man1; do
    [ "$(readlink "$root/usr/share/man/$dir/Melodex.1.gz")" = melodex.1.gz ] &&
        [ -s "$root/usr/share/man/$dir/melodex.1.gz" ] || { echo "no manual page in $dir" >&2; exit 1; }
done

# The installed program, started by its lower-case command by a user with a
# fresh home folder: the data folder keeps the program's name.
mkdir -p "$work/home"
before="$(ls -A "$root/usr/bin")"
env -u XDG_DATA_HOME HOME="$work/home" QT_QPA_PLATFORM=offscreen "$root/usr/bin/melodex" &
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

# A disc as the desktop mounts it for this user: a small ext4 image with a space
# in its mount point's name. The installed program, started by a user with a
# fresh home folder on an X server (Xvfb), gets a click on "Ajouter": the
# default "D:\" is that disc, and the catalogue CDMP3_01.dsk lists its MP3.
real_mount_check() {
    local user media image table display wid height dsk
    if [ "$(id -u)" -ne 0 ]; then
        echo "real mount check: skipped, not running as root"
        return
    fi
    user="$(id -un)"
    image="$work/disc.img"
    truncate -s 8M "$image"
    mkfs.ext4 -q -F "$image"
    media="/media/$user"
    [ -d "$media" ] || made_media="$media"
    point="$media/Melodex Check $$"
    mkdir -p "$point"
    if ! mount -o loop "$image" "$point" 2>"$work/mount.err"; then
        echo "real mount check: skipped, mount -o loop failed: $(cat "$work/mount.err")"
        rmdir "$point"
        point=""
        return 0
    fi
    # D: is the first removable medium: this one must be the only one.
    table="$(awk -v media="/media/$user/" -v run="/run/media/$user/" '{
        for (d = 7; d <= NF && $d != "-"; d++) ;
        if ($(d + 1) == "iso9660" || $(d + 1) == "udf" || $(d + 2) ~ /^\/dev\/sr/ ||
            (index($5, media) == 1 && length($5) > length(media)) ||
            (index($5, run) == 1 && length($5) > length(run))) print $5
    }' /proc/self/mountinfo)"
    if [ "$(wc -l <<<"$table")" -ne 1 ]; then
        echo "real mount check: skipped, other removable media are mounted:" $table
        return
    fi
    mkdir -p "$point/Rock"
    # An empty ID3 tag and an MPEG frame header.
    printf 'ID3\003\0\0\0\0\0\0\377\373\220\144\0\0\0\0' >"$point/Rock/song.mp3"
    echo x >"$point/Rock/notes.txt"

    Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    display=":$(cat "$work/display")"
    mkdir -p "$work/home2"
    env -u XDG_DATA_HOME -u WAYLAND_DISPLAY HOME="$work/home2" DISPLAY="$display" \
        QT_QPA_PLATFORM=xcb "$root/usr/bin/Melodex" 2>"$work/melodex.log" &
    pid=$!
    wid="$(DISPLAY="$display" timeout 20 xdotool search --sync --onlyvisible --pid "$pid")" ||
        { cat "$work/melodex.log" >&2; echo "the program showed no window" >&2; exit 1; }
    wid="${wid%%$'\n'*}"
    height="$(DISPLAY="$display" xdotool getwindowgeometry --shell "$wid" | sed -n 's/^HEIGHT=//p')"
    # "Ajouter" sits at the bottom left, 31 pixels above the window's lower edge.
    DISPLAY="$display" xdotool mousemove --window "$wid" 232 $((height - 31)) click 1
    dsk="$work/home2/.local/share/Melodex/CDMP3_01.dsk"
    for _ in $(seq 100); do
        [ -s "$dsk" ] && break
        sleep 0.1
    done
    [ "$(cat "$dsk" 2>/dev/null)" = $'CDMP3_01:\\Rock\\song.mp3\r' ] ||
        { echo "the disc mounted at $point was not catalogued" >&2; exit 1; }
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=""
    echo "real mount check: \"Ajouter\" catalogued the disc mounted at $point"
}
real_mount_check
echo "package checks: passed"
