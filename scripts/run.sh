#!/usr/bin/env bash
# SPDX-License-Identifier: MIT

# Installs what is missing, builds tiempo and starts it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$root/scripts/install-deps.sh" $(packages packages-build.txt)
build default

# tiempo itself says on standard error, in one line each, when it cannot open a display
# (and then ends with exit code 1) and when no API key is configured
exec "$root/build/default/src/app/tiempo"
