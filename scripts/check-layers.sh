#!/usr/bin/env bash
# Fails when an include points up the layers, or when Qt appears below the
# window. The layers, lowest first, and what each may include:
#   platform/      platform/ (not platform/qt/); no Qt
#   platform/qt/   platform/, platform/qt/
#   catalogue/     platform/ (not platform/qt/), catalogue/; no Qt
#   scan/          platform/ (not platform/qt/), catalogue/, scan/; no Qt
#   app/           all of the above and app/
set -euo pipefail
cd "$(dirname "$0")/.."

allowed() { # folder of the including file -> extended regex of what it may include
    case "$1" in
    platform/qt) echo '^platform/' ;;
    platform) echo '^platform/[^/]+$' ;;
    catalogue) echo '^(platform/[^/]+|catalogue/.+)$' ;;
    scan) echo '^(platform/[^/]+|catalogue/.+|scan/.+)$' ;;
    app) echo '^(platform/.+|catalogue/.+|scan/.+|app/.+)$' ;;
    esac
}

status=0
while IFS= read -r file; do
    layer="$(dirname "$file")"
    rule="$(allowed "$layer")"
    while IFS=: read -r line target; do
        if ! grep -Eq "$rule" <<<"$target"; then
            echo "$file:$line: includes \"$target\", which is not below or beside $layer/" >&2
            status=1
        fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
             sed -E 's/^([0-9]+):[^"]*"([^"]+)".*/\1:\2/')
    case "$layer" in
    platform | catalogue | scan)
        while IFS=: read -r line _; do
            echo "$file:$line: Qt below the window (only app/ and platform/qt/ may use it)" >&2
            status=1
        done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$file" || true)
        ;;
    esac
done < <(find platform catalogue scan app -name '*.h' -o -name '*.cpp' -o -name '*.h.in' | sort)

[ "$status" -eq 0 ] && echo "layers: every include points down"
exit "$status"
