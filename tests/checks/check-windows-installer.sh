#!/usr/bin/env bash
# SPDX-License-Identifier: MIT

# Checks the Windows installer in a Wine of its own that sees none of this machine's
# folders, as a user and an administrator would use it:
# 1. an older version installed (/S), then this one over it: one uninstall entry, this
#    version's, with its fields; the Start-menu shortcut to the program; no file of the
#    older version left; the same installer again over it: still one entry; the installer,
#    its uninstaller and the program show the same version;
# 2. every program and library installed, the uninstaller included, and the zip's, signed
#    by the certificate authority given (osslsigncode verify);
# 3. the installed tiempo.exe, where the shortcut points, runs and presses (two fields, six
#    lines: tests/e2e/e2e_windows.py);
# 4. the silent uninstall named by the entry removes the program, shortcut and entry, and
#    leaves the user's settings file;
# 5. /AllUsers installs into Program Files with the machine's entry, and uninstalls so.
#
#     bash tests/checks/check-windows-installer.sh --installer tiempo-X-windows-x86_64.exe \
#         --older tiempo-older.exe --zip tiempo-X-windows-x86_64.zip --authority ca.pem \
#         --trust trust-certificate.exe --out DIR
#
# --older: an installer of another version that installs one file more, older-only.txt.
# Run by scripts/build-windows.sh, which makes all of these.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

while [ $# -gt 0 ]; do
    case $1 in
    --installer) installer=$2 ;;
    --older) older=$2 ;;
    --zip) zip=$2 ;;
    --authority) authority=$2 ;;
    --trust) trust=$2 ;;
    --out) out=$2 ;;
    *)
        echo "installer: unknown argument $1" >&2
        exit 2
        ;;
    esac
    shift 2
done

fail() {
    echo "installer: FAILED: $*" >&2
    exit 1
}
ok() {
    echo "installer: ok: $*"
}

version=$(basename "$installer" | sed -n 's/^tiempo-\(.*\)-windows-x86_64\.exe$/\1/p')
[ -n "$version" ] || fail "no version in the installer's name $(basename "$installer")"

export WINEPREFIX=$out/wine WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
rm -rf "$out"
mkdir -p "$out"
wine wineboot --init >/dev/null 2>&1 || fail "no Wine folder"
wineserver --wait
rm -f "$WINEPREFIX/dosdevices/z:"
cat >"$out/wine-run" <<END
#!/bin/sh
# written by tests/checks/check-windows-installer.sh: runs a program in its Wine
export WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
exec wine "\$@"
END
chmod +x "$out/wine-run"
cp "$installer" "$WINEPREFIX/drive_c/tiempo-setup.exe"
cp "$older" "$WINEPREFIX/drive_c/tiempo-older-setup.exe"
cp "$trust" "$WINEPREFIX/drive_c/trust-certificate.exe"

drive=$WINEPREFIX/drive_c
user_dir=$drive/users/$(whoami)
for_user=$user_dir/AppData/Local/Programs/tiempo
user_shortcut="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/tiempo.lnk"
for_all=$drive/Program\ Files/tiempo
all_shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/tiempo.lnk"
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\tiempo'

# runs a Windows program and waits for every program it started (an uninstaller starts
# its copy and ends)
run() {
    local status=0
    wine "$@" || status=$?
    wineserver --wait
    return $status
}

# value <root> <name>: a value of the uninstall entry, empty without one
value() {
    wine reg query "$1\\$uninstall_key" /v "$2" 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$2 *REG_[A-Z]* *//p"
}

# entries <root>: how many uninstall entries are named tiempo
entries() {
    wine reg query "$1\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" /s 2>/dev/null | tr -d '\r' |
        grep -c -E '^ *DisplayName *REG_SZ *tiempo$' || true
}

# 1. the older version, then this one over it
run 'C:\tiempo-older-setup.exe' /S || fail "the older installer ended with $?"
[ -f "$for_user/older-only.txt" ] || fail "the older version did not install older-only.txt"
older_version=$(value HKCU DisplayVersion)
[ -n "$older_version" ] && [ "$older_version" != "$version" ] ||
    fail "the older version's entry says '$older_version'"
run 'C:\tiempo-setup.exe' /S || fail "the installer ended with $?"
[ -f "$for_user/tiempo.exe" ] || fail "no tiempo.exe in $for_user"
[ ! -e "$for_user/older-only.txt" ] || fail "the older version's older-only.txt was left behind"
[ "$(entries HKCU)" = 1 ] || fail "$(entries HKCU) uninstall entries named tiempo, not one"
windows_dir='C:\users\'$(whoami)'\AppData\Local\Programs\tiempo'
[ "$(value HKCU DisplayVersion)" = "$version" ] || fail "DisplayVersion is '$(value HKCU DisplayVersion)'"
[ "$(value HKCU Publisher)" = "the tiempo authors" ] || fail "Publisher is '$(value HKCU Publisher)'"
[ "$(value HKCU DisplayIcon)" = "$windows_dir\\tiempo.exe,0" ] || fail "DisplayIcon is '$(value HKCU DisplayIcon)'"
[ "$(value HKCU InstallLocation)" = "$windows_dir" ] || fail "InstallLocation is '$(value HKCU InstallLocation)'"
quiet=$(value HKCU QuietUninstallString)
[ "$quiet" = "\"$windows_dir\\uninstall.exe\" /S" ] || fail "QuietUninstallString is '$quiet'"
size=$(value HKCU EstimatedSize)
[ -n "$size" ] && [ $((size)) -gt 1000 ] || fail "EstimatedSize is '$size' KB"
[ -f "$user_shortcut" ] || fail "no Start-menu shortcut"
# the shortcut's target, which a .lnk holds as text (8-bit or UTF-16)
python3 - "$user_shortcut" "$windows_dir\\tiempo.exe" <<'END' || fail "the shortcut does not point at $windows_dir\tiempo.exe"
import sys
data, target = open(sys.argv[1], "rb").read().lower(), sys.argv[2].lower()
sys.exit(0 if target.encode("utf-16-le") in data or target.encode() in data else 1)
END
ok "version $version over $older_version: one entry, its fields, the shortcut to the program, no older file left"
run 'C:\tiempo-setup.exe' /S || fail "the installer, again over itself, ended with $?"
[ "$(entries HKCU)" = 1 ] && [ -f "$for_user/tiempo.exe" ] || fail "installed again over itself: not one entry and the program"
ok "installed again over itself: one entry"

# the version that Windows shows in a file's properties
product_version() {
    python3 "$root/tests/checks/pe-resources.py" "$1" "$out/version.res" "$out/version.manifest" >/dev/null &&
        x86_64-w64-mingw32-windres -i "$out/version.res" -O rc | sed -n 's/.*VALUE "ProductVersion", "\(.*\)".*/\1/p'
}
program_version=$(product_version "$for_user/tiempo.exe")
[ -n "$program_version" ] || fail "tiempo.exe has no ProductVersion"
for file in "$installer" "$for_user/uninstall.exe"; do
    [ "$(product_version "$file")" = "$program_version" ] ||
        fail "$(basename "$file") shows version '$(product_version "$file")', tiempo.exe '$program_version'"
done
ok "the installer, the uninstaller and tiempo.exe show version $program_version"

# 2. signatures
verify() {
    osslsigncode verify -CAfile "$authority" -in "$1" >"$out/verify.log" 2>&1 ||
        fail "$2 is not signed by the authority: $(grep -m1 -i -E 'fail|error|mismatch' "$out/verify.log")"
}
verify "$installer" "the installer"
signed=0
while IFS= read -r -d '' file; do
    verify "$file" "${file#"$for_user"/}"
    signed=$((signed + 1))
done < <(find "$for_user" \( -iname '*.exe' -o -iname '*.dll' \) -print0)
unzipped=$out/zip
mkdir -p "$unzipped"
(cd "$unzipped" && unzip -q "$zip")
while IFS= read -r -d '' file; do
    verify "$file" "${file#"$unzipped"/} in the zip"
    signed=$((signed + 1))
done < <(find "$unzipped" \( -iname '*.exe' -o -iname '*.dll' \) -print0)
ok "the installer and $signed programs and libraries, installed and in the zip, signed"

# 3. the installed program presses
(cd "$root" && TIEMPO_CHECKS_REQUIRED=1 python3 tests/e2e/e2e_windows.py --emulator "$out/wine-run" \
    --tiempo "$for_user/tiempo.exe" --trust "$drive/trust-certificate.exe" --data tests/data \
    --out "$out/e2e" >"$out/e2e.log" 2>&1) ||
    fail "the installed tiempo.exe: $(tail -n1 "$out/e2e.log"); see $out/e2e.log"
ok "the installed tiempo.exe presses: $(tail -n1 "$out/e2e.log")"

# 4. uninstalled by its entry's silent command; the settings stay
settings=$user_dir/AppData/Roaming/tiempo/tiempo.ini
mkdir -p "$(dirname "$settings")"
printf '[service]\napi_key=kept\n' >"$settings"
run "$windows_dir\\uninstall.exe" /S || fail "the uninstaller ended with $?"
[ ! -e "$for_user" ] || fail "left in $for_user: $(cd "$for_user" && ls -A | tr '\n' ' ')"
[ ! -e "$user_shortcut" ] || fail "the Start-menu shortcut was left"
[ "$(entries HKCU)" = 0 ] || fail "the uninstall entry was left"
[ "$(cat "$settings")" = "$(printf '[service]\napi_key=kept')" ] || fail "the settings file was not left as it was"
ok "uninstalled silently: program, shortcut and entry gone, the settings file left"

# 5. for all users
run 'C:\tiempo-setup.exe' /S /AllUsers || fail "the installer with /AllUsers ended with $?"
[ -f "$for_all/tiempo.exe" ] || fail "/AllUsers: no tiempo.exe in $for_all"
[ -f "$all_shortcut" ] || fail "/AllUsers: no Start-menu shortcut for all users"
[ "$(entries HKLM)" = 1 ] && [ "$(entries HKCU)" = 0 ] || fail "/AllUsers: the entry is not the machine's alone"
run 'C:\Program Files\tiempo\uninstall.exe' /S || fail "/AllUsers: the uninstaller ended with $?"
[ ! -e "$for_all" ] && [ ! -e "$all_shortcut" ] && [ "$(entries HKLM)" = 0 ] ||
    fail "/AllUsers: the uninstaller left the program, its shortcut or its entry"
ok "/AllUsers: installed in Program Files with the machine's entry, and uninstalled"
echo "installer: PASSED"
