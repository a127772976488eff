#!/usr/bin/env bash
# SPDX-License-Identifier: MIT

# Compiles the Windows resource script (icon, version, manifest) with MinGW's windres
# to prove it well formed, reads the compiled resources back, and checks the version in
# it and the manifest. CMake makes the script and the manifest from resources/*.in with
# the project version, on every platform, so any configured build tree has them. In a
# Windows build the same checks then read the resources linked into tiempo.exe.
# Needs binutils-mingw-w64-x86-64 (windres), mingw-w64-x86-64-dev (windows.h) and the
# host's cpp: the cross gcc is not needed just to preprocess a resource script.
#
#     bash tests/checks/check-windows-resources.sh [build dir]      (default: build/default)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build/default}
out=$build/windows-resources

fail() {
    echo "windows resources: FAILED: $*" >&2
    exit 1
}

windres=x86_64-w64-mingw32-windres
include=/usr/x86_64-w64-mingw32/include
command -v "$windres" >/dev/null || fail "$windres not found (package binutils-mingw-w64-x86-64)"
[ -f "$include/windows.h" ] || fail "$include/windows.h not found (package mingw-w64-x86-64-dev)"
command -v cpp >/dev/null || fail "cpp not found"
rc=$build/src/app/tiempo.rc
manifest=$build/src/app/tiempo.manifest
[ -f "$build/CMakeCache.txt" ] && [ -f "$rc" ] && [ -f "$manifest" ] ||
    fail "$build is not a configured build tree (no CMakeCache.txt, src/app/tiempo.rc or src/app/tiempo.manifest)"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
# Windows wants four numbers
IFS=. read -r major minor patch tweak <<<"$version"
[ -n "$major" ] && [ -n "$minor" ] && [ -n "$patch" ] || fail "project version '$version' is not major.minor.patch"
windows_version=$major.$minor.$patch.${tweak:-0}
mkdir -p "$out"

# the host cpp stands in for the cross compiler's: tell it which target it preprocesses for
preprocess=(--preprocessor=cpp)
for arg in -xc -DRC_INVOKED -D_WIN32 -D_WIN64 -D__MINGW32__ -D__MINGW64__; do
    preprocess+=("--preprocessor-arg=$arg")
done

"$windres" "${preprocess[@]}" -I "$include" -i "$rc" -O coff -o "$out/tiempo.res.o" ||
    fail "windres could not compile $rc"

# check_resources <what> <resources as windres reads them> <windres' input format> <manifest>
check_resources() {
    local what=$1 input=$2 format=$3 manifest=$4 decompiled
    "$windres" -J "$format" -O rc -i "$input" -o "$input.decompiled.rc" ||
        fail "$what: windres could not read the resources back"
    decompiled=$(grep -v '^ *0x' "$input.decompiled.rc")
    expect() {
        local check=$1 pattern=$2
        grep -qE -- "$pattern" <<<"$decompiled" || fail "$what: $check: no match for /$pattern/ in $input.decompiled.rc"
        echo "windows resources: ok: $what: $check"
    }
    expect "icon group MAINICON" '^"MAINICON" 14 /\* RT_GROUP_ICON \*/'
    local numbers=${windows_version//./, } text=${windows_version//./\\.}
    expect "file version $windows_version" "^ FILEVERSION $numbers\$"
    expect "product version $windows_version" "^ PRODUCTVERSION $numbers\$"
    expect "file type application" '^ FILETYPE 0x1$'
    expect "FileVersion text $windows_version" "VALUE \"FileVersion\", \"$text\""
    expect "ProductVersion text $windows_version" "VALUE \"ProductVersion\", \"$text\""
    expect "U.S. English, code page 1252" 'VALUE "Translation", 0x409, 1252'
    expect "manifest as resource 1" '^1 24 /\* RT_MANIFEST \*/'
    check_manifest "$what" "$manifest"
}

# check_manifest <what> <manifest>
check_manifest() {
    /usr/bin/python3 - "$1" "$2" "$windows_version" <<'EOF' || fail "$1: manifest check"
import sys
import xml.etree.ElementTree as ET

what, manifest, version = sys.argv[1], sys.argv[2], sys.argv[3]
tree = ET.parse(manifest)  # raises on malformed XML
ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
      "c": "urn:schemas-microsoft-com:compatibility.v1",
      "ws16": "http://schemas.microsoft.com/SMI/2016/WindowsSettings",
      "ws05": "http://schemas.microsoft.com/SMI/2005/WindowsSettings"}
root = tree.getroot()
problems = []
def want(ok, check):
    (print("windows resources: ok: %s: manifest %s" % (what, check)) if ok else problems.append(check))
identity = root.find("v1:assemblyIdentity", ns)
want(identity is not None and identity.get("name") == "tiempo" and identity.get("version") == version,
     "names tiempo, version " + version)
deps = root.findall(".//v1:dependentAssembly/v1:assemblyIdentity", ns)
want(any(d.get("name") == "Microsoft.Windows.Common-Controls" and d.get("version") == "6.0.0.0" for d in deps),
     "depends on common controls 6.0.0.0")
level = root.find(".//v3:requestedExecutionLevel", ns)
want(level is not None and level.get("level") == "asInvoker" and level.get("uiAccess") == "false",
     "runs asInvoker without UI access")
aware = root.find(".//ws05:dpiAware", ns)
awareness = root.find(".//ws16:dpiAwareness", ns)
want(aware is not None and aware.text == "true/pm" and awareness is not None and awareness.text == "PerMonitorV2",
     "declares true/pm and PerMonitorV2")
oses = {e.get("Id") for e in root.findall(".//c:supportedOS", ns)}
want(len(oses) == 5, "lists Vista, 7, 8, 8.1 and 10 as supported")
if problems:
    sys.exit("manifest: " + "; ".join(problems))
EOF
}

check_resources "resource script" "$out/tiempo.res.o" coff "$manifest"
echo "windows resources: ok: $rc compiles with $windres ($out/tiempo.res.o)"

# a Windows build: the same checks on what the linker put into the program
program=$build/src/app/tiempo.exe
if [ -f "$program" ]; then
    /usr/bin/python3 "$root/tests/checks/pe-resources.py" "$program" "$out/tiempo.exe.res" "$out/tiempo.exe.manifest" ||
        fail "the resources of $program could not be read"
    check_resources "tiempo.exe" "$out/tiempo.exe.res" res "$out/tiempo.exe.manifest"
fi

# the icon file the script names
/usr/bin/python3 - "$root/resources/tiempo.ico" <<'EOF' || fail "icon check"
import struct
import sys

icon = sys.argv[1]
data = open(icon, "rb").read()
reserved, kind, count = struct.unpack_from("<HHH", data)
if (reserved, kind) != (0, 1) or count == 0:
    sys.exit("tiempo.ico is not an icon file")
for index in range(count):
    width, height, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * index)
    frame = data[offset:offset + size]
    if len(frame) != size:
        sys.exit("tiempo.ico: frame %d runs past the end of the file" % index)
    if frame.startswith(b"\x89PNG"):
        depth, colour = frame[24], frame[25]
        # Windows decodes PNG icon frames as 8-bit RGBA only
        if depth != 8 or colour != 6:
            sys.exit("tiempo.ico frame %d (%dx%d) is a PNG of %d bits per channel, "
                     "colour type %d; Windows expects 8-bit RGBA" % (index, width or 256, height or 256, depth, colour))
print("windows resources: ok: tiempo.ico holds %d frames" % count)
EOF
