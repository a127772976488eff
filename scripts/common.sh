# SPDX-License-Identifier: MIT

# Shared by run.sh and test.sh.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages() {
    local file
    for file in "$@"; do
        grep -v -E '^\s*(#|$)' "$root/scripts/$file"
    done
}

build() {
    local preset=$1
    (cd "$root" && cmake --preset "$preset" >/dev/null)
    (cd "$root" && cmake --build --preset "$preset")
}
