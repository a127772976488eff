#!/usr/bin/env bash
# Installs what is missing, builds tiempo and starts it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$root/scripts/install-deps.sh" $(packages packages-build.txt)
build default

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "tiempo: built $root/build/default/src/app/tiempo, but there is no display to show its window (DISPLAY and WAYLAND_DISPLAY are unset)" >&2
    exit 1
fi

# The settings as the program reads them: the environment variable, when set, wins over
# api_key in the [service] section of the settings file.
settings=${XDG_CONFIG_HOME:-$HOME/.config}/tiempo/tiempo.ini
api_key_configured() {
    if [ -n "${TIEMPO_API_KEY+set}" ]; then
        [ -n "$TIEMPO_API_KEY" ]
        return
    fi
    [ -r "$settings" ] || return 1
    awk '
        /^[ \t]*\[/ { section = $0; gsub(/^[ \t]*\[|\][ \t\r]*$/, "", section); next }
        section == "service" && /^[ \t]*api_key[ \t]*=/ {
            key = $0
            sub(/^[^=]*=[ \t]*/, "", key); sub(/[ \t\r]*$/, "", key); gsub(/^"|"$/, "", key)
        }
        END { exit key == "" }
    ' "$settings"
}
# Without a key the service answers 401 with a reply that has no "main", and the first
# press would end in a message that does not say why.
if ! api_key_configured; then
    echo "tiempo: no OpenWeatherMap API key configured, so the service will refuse every request (a press shows \"FDMemTable1: Field 'main' not found.\"): set TIEMPO_API_KEY, or api_key in the [service] section of $settings" >&2
fi
exec "$root/build/default/src/app/tiempo"
