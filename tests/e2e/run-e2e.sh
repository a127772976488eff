#!/usr/bin/env bash
# SPDX-License-Identifier: MIT

# Runs e2e_tiempo.py in a D-Bus session of its own (the accessibility bus hangs off it).
# Exits 77 -- CTest's "skipped" -- when the X or Wayland tools are missing, unless
# TIEMPO_CHECKS_REQUIRED=1 (scripts/test.sh installs them, so there a gap is a failure).
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Debian's own interpreter: the AT-SPI bindings (python3-gi) are installed for it alone
python=/usr/bin/python3
missing=()
for tool in Xvfb openbox xdotool xprop xwininfo xclip import weston dbus-run-session timeout; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so" >/dev/null ||
    missing+=("Qt's Wayland platform plugin (qt6-wayland)")
[ -x /usr/libexec/at-spi-bus-launcher ] || missing+=(at-spi-bus-launcher)
if [ -x "$python" ]; then
    "$python" -c 'import gi; gi.require_version("Atspi", "2.0"); from gi.repository import Atspi' 2>/dev/null \
        || missing+=("python3 AT-SPI bindings")
else
    missing+=("$python")
fi
if [ ${#missing[@]} -gt 0 ]; then
    if [ "${TIEMPO_CHECKS_REQUIRED:-0}" = 1 ]; then
        echo "e2e: cannot run, missing: ${missing[*]} (see scripts/packages-test.txt)" >&2
        exit 1
    fi
    echo "e2e: skipped, missing: ${missing[*]} (see scripts/packages-test.txt)"
    exit 77
fi

# Bounded however the X server or the program behaves; -k kills what ignores TERM. The
# bound, by default the one the e2e tests set, is a minute below their CTest TIMEOUT
# (tests/e2e/CMakeLists.txt), so that a hang ends here, with the message below. The
# session bus's own chatter (service activation, fd limits in containers) is dropped.
guard=${TIEMPO_E2E_TIMEOUT:-540}
timeout -k 10 "$guard" \
    dbus-run-session -- "$python" "$here/e2e_tiempo.py" "$@" \
    > >(grep --line-buffered -v '^SpiRegistry daemon is running') \
    2> >(grep --line-buffered -v -E '^dbus-daemon\[[0-9]+\]: ' >&2)
status=$?
# 124 after TERM, 137 when it took KILL
if [ $status -eq 124 ] || [ $status -eq 137 ]; then
    echo "e2e: FAILED: still running after ${guard}s, stopped" >&2
fi
exit $status
