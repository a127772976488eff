#!/usr/bin/env bash
# SPDX-License-Identifier: MIT

# Checks that each source file starts with its licence line and that the C++ sources
# are formatted as .clang-format says, with Debian's clang-format (14 on Debian 12, 19
# on Debian 13; .clang-format says what each needs).
# Checks the files git tracks, or, outside a git checkout, those under the source folders;
# not tests/data, which holds inputs as they arrive. Changes nothing: to format a file,
# run clang-format -i on it.
#
#     bash tests/checks/check-format.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)

fail() {
    echo "format: FAILED: $*" >&2
    exit 1
}

command -v clang-format >/dev/null || fail "clang-format not found (package clang-format)"
version=$(clang-format --version | sed -n 's/.*clang-format version \([0-9][0-9.]*\).*/\1/p')

cd "$root"
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$root" ]; then
    list=$(git -c core.quotePath=false ls-files -- '*.cpp' '*.h' ':(exclude)tests/data')
else
    list=$(find src tests bench fuzz -path tests/data -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print | sort)
fi
files=()
[ -z "$list" ] || mapfile -t files <<<"$list"
[ ${#files[@]} -gt 0 ] || fail "no C++ sources found under $root"

# every source file, scripts and CMake files too, starts with its licence line
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$root" ]; then
    sources=$(git -c core.quotePath=false ls-files -- '*.cpp' '*.h' '*.h.in' '*CMakeLists.txt' '*.sh' '*.py' \
        .ci/run ':(exclude)tests/data')
    unlicensed=()
    while IFS= read -r file; do
        head -n 2 "$file" | grep -q 'SPDX-License-Identifier: MIT' || unlicensed+=("$file")
    done <<<"$sources"
    [ ${#unlicensed[@]} -eq 0 ] || fail "no 'SPDX-License-Identifier: MIT' line at the top of: ${unlicensed[*]}"
fi

# one diagnostic a file is enough to name it
if output=$(clang-format --dry-run -Werror --ferror-limit=1 "${files[@]}" 2>&1); then
    echo "format: ${#files[@]} files formatted as .clang-format says (clang-format $version)"
    exit 0
fi
unformatted=()
list=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$output" | sort -u)
[ -z "$list" ] || mapfile -t unformatted <<<"$list"
if [ ${#unformatted[@]} -eq 0 ]; then
    # clang-format failed for another reason, such as a key in .clang-format it does not know
    echo "$output" >&2
    fail "clang-format $version did not run"
fi
count="${#unformatted[@]} files need"
[ ${#unformatted[@]} -ne 1 ] || count="1 file needs"
fail "$count formatting with clang-format $version (clang-format -i FILE): ${unformatted[*]}"
