#!/usr/bin/env bash
# SPDX-License-Identifier: MIT

# Installs what is missing, builds tiempo and starts it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$root/scripts/install-deps.sh" $(packages packages-build.txt)
build default

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "tiempo: built $root/build/default/src/app/tiempo, but there is no display to show its window (DISPLAY and WAYLAND_DISPLAY are unset)" >&2
    exit 1
fi

# tiempo itself says on standard error when no API key is configured
exec "$root/build/default/src/app/tiempo"
