#!/usr/bin/env bash
# SPDX-License-Identifier: MIT

# Cross-builds tiempo for 64-bit Windows from Debian's own sources and makes
# build/windows-cross/packages/tiempo-<version>-windows-x86_64.zip and .exe (the
# installer). Needs root (it installs packages and
# adds Debian's source archive to apt); not part of the test command. Steps:
#   1. installs MinGW-w64, Wine and the tools (scripts/packages-windows.txt)
#   2. adds Debian's source archive for this release to apt
#   3. builds nghttp2, libcurl (HTTP and HTTPS through Windows' own TLS, zlib, HTTP/2) and
#      the part of Qt the program and its tests use from the sources of nghttp2, curl and
#      qt6-base as this release has them, each into build/windows-cross/cache (or
#      $TIEMPO_WINDOWS_CACHE) under a name made of its source version and a hash of how it
#      is built: a later run with the same sources and flags reuses it, fetching nothing
#   4. builds tiempo and its tests with cmake/windows-x86_64.cmake (the `windows` preset)
#   5. runs the tests under Wine (`ctest --preset windows`), the end-to-end run among them,
#      and copies its screenshot to docs/screenshot-windows.png
#   6. makes the zip and the installer with CPack (packaging/windows.cmake) into
#      build/windows-cross/packages, signed when TIEMPO_SIGN_PKCS12 names a certificate
#   7. unpacks the zip into a Wine that has nothing else and runs the end-to-end check on it
#   8. makes them again, signed by a certificate authority of this run alone, with an
#      installer of an older version
#   9. checks the installer in another such Wine: upgrade, signatures, a press of the
#      installed program, silent uninstall, all users (tests/checks/check-windows-installer.sh)
# Each step prints its time.
#
#     bash scripts/build-windows.sh
#     TIEMPO_WINDOWS_CACHE=/elsewhere/build/windows-cross/cache bash scripts/build-windows.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

fail() {
    echo "windows build: FAILED: $*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || fail "needs root (packages, apt sources)"

# the script's own folder: its cache, the sources, Wine's settings, the zip; the
# program's build is the preset's (build/windows)
work=$root/build/windows-cross
# TIEMPO_WINDOWS_CACHE: a cache of another checkout to share (its libraries take half an hour)
cache=${TIEMPO_WINDOWS_CACHE:-$work/cache}
sources=$work/sources
triple=x86_64-w64-mingw32
toolchain=$root/cmake/windows-x86_64.cmake
jobs=$(nproc)
mkdir -p "$cache" "$sources"
# Wine's own settings for this build, not the user's
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='

step_started=$SECONDS
step() {
    if [ -n "${step_name:-}" ]; then
        echo "windows build: $step_name: $((SECONDS - step_started)) s"
    fi
    step_name=$1
    step_started=$SECONDS
    echo "windows build: $step_name"
}
all_started=$SECONDS

step "packages"
bash "$root/scripts/install-deps.sh" $(packages packages-build.txt packages-windows.txt)

step "source archive"
# Debian's source archive, for the suites this machine installs from
source /etc/os-release
src_list=/etc/apt/sources.list.d/tiempo-deb-src.sources
if ! apt-get source --print-uris qt6-base >/dev/null 2>&1; then
    cat >"$src_list" <<EOF
# Debian's sources, for tiempo's scripts/build-windows.sh
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $VERSION_CODENAME $VERSION_CODENAME-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $VERSION_CODENAME-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    apt-get update -q >/dev/null
fi
# the versions apt knows of a source package, newest first
source_versions() {
    apt-cache showsrc "$1" | awk '$1 == "Version:" { print $2 }' | sort -uVr
}
# fetch <package> <version>: the folder dpkg-source unpacked that version to
fetch() {
    local package=$1 version=$2 upstream
    upstream=${version#*:}
    upstream=${upstream%-*}
    if [ ! -d "$sources/$package-$upstream" ] || [ "$(cat "$sources/$package-$upstream.version" 2>/dev/null)" != "$version" ]; then
        rm -rf "$sources/$package-$upstream"
        (cd "$sources" && apt-get source -q "$package=$version" >/dev/null 2>&1) || return 1
        echo "$version" >"$sources/$package-$upstream.version"
    fi
    echo "$sources/$package-$upstream"
}

# cached_prefix <name> <version> <flags...>: the cache folder for this build of name, named
# after its source version, the cross compiler's version and the flags
compiler_version=$($triple-g++-posix -dumpversion)
cached_prefix() {
    local name=$1 version=$2
    shift 2
    local key
    key=$(printf '%s\n' "$compiler_version" "$@" | sha256sum | cut -c1-12)
    echo "$cache/$name-$version-$key"
}

# cmake_build <name> <source package> <cmake flags...>: the cache folder of name built with
# these flags from the newest version of the package that is cached or that a mirror serves
# (one may list an update whose files it does not hold yet). Sources are fetched only for
# a build that is not cached. The build folder carries the cache folder's name, so that a
# run that was stopped goes on where it stopped.
cmake_build() {
    local name=$1 package=$2
    shift 2
    local version prefix src
    for version in $(source_versions "$package"); do
        prefix=$(cached_prefix "$name" "$version" "$@")
        if [ -f "$prefix/.complete" ]; then
            echo "windows build: $name: $package $version, cached in $prefix" >&2
            echo "$prefix"
            return
        fi
        if ! src=$(fetch "$package" "$version"); then
            echo "windows build: $package $version could not be fetched; trying an older one" >&2
            continue
        fi
        echo "windows build: $name: building $package $version" >&2
        local build=$work/build-${prefix##*/}
        # this library built from other sources or with other flags, or its build stopped
        find "$work" -maxdepth 1 -name "build-$name-*" ! -path "$build" -exec rm -rf {} +
        find "$cache" -maxdepth 1 -name "$name-*" -exec rm -rf {} +
        cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$work/$name.log" 2>&1 ||
            fail "$name: configuration failed; see $work/$name.log"
        nice cmake --build "$build" -j "$jobs" >>"$work/$name.log" 2>&1 ||
            fail "$name: build failed; see $work/$name.log"
        cmake --install "$build" >>"$work/$name.log" 2>&1 || fail "$name: install failed; see $work/$name.log"
        rm -rf "$build"
        touch "$prefix/.complete"
        echo "$prefix"
        return
    done
    fail "$name: no source of $package could be fetched"
}

# The libraries built so far: for the toolchain file (build/windows-cross/prefixes.cmake),
# and on the path of build/windows-cross/wine-run, which runs this build's programs under Wine
# (CMake's emulator for it), with MinGW's own libraries.
runtime_dirs=("/usr/$triple/lib" "$(dirname "$($triple-gcc-posix -print-libgcc-file-name)")")
prefixes=()
write_prefixes() {
    local prefix dll_path
    dll_path=$(IFS=';' && echo "${runtime_dirs[*]}")
    {
        echo "# written by scripts/build-windows.sh: the libraries it built for Windows"
        for prefix in "${prefixes[@]}"; do
            echo "list(APPEND CMAKE_FIND_ROOT_PATH \"$prefix\")"
            dll_path="$prefix/bin;$dll_path"
        done
    } >"$work/prefixes.cmake"
    cat >"$work/wine-run" <<END
#!/bin/sh
# written by scripts/build-windows.sh: runs a program of the Windows build under Wine
# (without the .NET and browser engines a new Wine folder offers to download)
export WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all WINEPATH='$dll_path' WINEDLLOVERRIDES='mscoree,mshtml='
exec wine "\$@"
END
    chmod +x "$work/wine-run"
}
write_prefixes

step "nghttp2"
nghttp2=$(cmake_build nghttp2 nghttp2 \
    -DENABLE_LIB_ONLY=ON -DENABLE_SHARED_LIB=ON -DENABLE_STATIC_LIB=OFF -DENABLE_DOC=OFF \
    -DWITH_LIBXML2=OFF -DWITH_JEMALLOC=OFF \
    `# MinGW has both clocks, and this version then calls a function it did not define` \
    -DHAVE_CLOCK_GETTIME=OFF)
prefixes+=("$nghttp2")
write_prefixes

step "libcurl"
# HTTP and HTTPS only, through Windows' own TLS (Schannel) and certificate store
curl=$(cmake_build curl curl \
    -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=ON -DUSE_NGHTTP2=ON \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
    -DHTTP_ONLY=ON -DENABLE_UNIX_SOCKETS=OFF -DCURL_CA_FALLBACK=OFF)
prefixes+=("$curl")
write_prefixes

step "Qt"
# Core, Gui, Widgets and Test, the Windows and offscreen platforms and the Windows
# styles; every other module and feature off. Fonts for offscreen come from the bundled
# FreeType.
qt=$(cmake_build qtbase qt6-base \
    -DQT_HOST_PATH=/usr -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DBUILD_SHARED_LIBS=ON \
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_xml=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_dynamicgl=OFF -DFEATURE_icu=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_zstd=OFF -DFEATURE_system_zlib=ON \
    -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF -DFEATURE_harfbuzz=ON \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_sql_sqlite=OFF)
prefixes+=("$qt")
write_prefixes

step "RapidJSON"
# headers only: Debian's own, beside the libraries built here (not in /usr/include, whose
# other headers are the host's)
rapidjson_version=$(dpkg-query -W -f='${Version}' rapidjson-dev)
rapidjson=$(cached_prefix rapidjson "$rapidjson_version")
if [ ! -f "$rapidjson/.complete" ]; then
    rm -rf "$rapidjson"
    mkdir -p "$rapidjson/include" "$rapidjson/lib/cmake/RapidJSON"
    cp -r /usr/include/rapidjson "$rapidjson/include/"
    cat >"$rapidjson/lib/cmake/RapidJSON/RapidJSONConfig.cmake" <<'END'
# written by scripts/build-windows.sh: Debian's RapidJSON headers, copied beside it
get_filename_component(RAPIDJSON_INCLUDE_DIRS "${CMAKE_CURRENT_LIST_DIR}/../../../include" ABSOLUTE)
END
    touch "$rapidjson/.complete"
fi
prefixes+=("$rapidjson")
write_prefixes

step "tiempo"
# Wine's folder first: its system32 holds what the packages take for Windows' own libraries
wine wineboot --init >/dev/null 2>&1 || true
wineserver --wait
(cd "$root" && cmake --preset windows -DTIEMPO_WINDOWS_SYSTEM_DIR="$WINEPREFIX/drive_c/windows/system32" \
    >"$work/tiempo.log" 2>&1) || fail "tiempo: configuration failed; see $work/tiempo.log"
(cd "$root" && nice cmake --build --preset windows >>"$work/tiempo.log" 2>&1) ||
    fail "tiempo: build failed; see $work/tiempo.log"

step "tests under Wine"
# the unit and GUI tests, the resources read from tiempo.exe, and the end-to-end run on
# a private X display (over HTTP and HTTPS), whose screenshot goes to the docs
(cd "$root" && TIEMPO_CHECKS_REQUIRED=1 ctest --preset windows >"$work/tests.log" 2>&1) ||
    fail "tests under Wine: $(grep -E '^[0-9]+% tests passed' "$work/tests.log" || echo 'did not run'); see $work/tests.log"
grep -E '^[0-9]+% tests passed' "$work/tests.log"
cp "$root/build/windows/tests/e2e/out-windows/windows-press.png" "$root/docs/screenshot-windows.png"

# cpack_into <folder> [cpack argument...]: the packages (packaging/windows.cmake), made anew
cpack_into() {
    local folder=$1
    shift
    rm -rf "$folder"
    cpack --config "$root/build/windows/CPackConfig.cmake" -B "$folder" "$@" >"$folder.log" 2>&1 ||
        fail "$step_name: cpack failed; see $folder.log"
    rm -rf "$folder/_CPack_Packages"
}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root/build/windows/CMakeCache.txt")
name=tiempo-$version-windows-x86_64

step "zip and installer"
# the zip and the installer, signed when TIEMPO_SIGN_PKCS12 names a certificate (README)
packages=$work/packages
cpack_into "$packages"
grep -h -o 'tiempo: the Windows packages are unsigned.*' "$packages.log" | sort -u || true
for package in "$packages/$name.zip" "$packages/$name.exe"; do
    [ -f "$package" ] || fail "packages: no $package"
    echo "windows build: $package: $(du -k "$package" | cut -f1) KB"
done

step "zip under Wine"
# The zip unpacked into a Wine of its own that sees none of this machine's folders (no
# drive Z:) and no built library, as a Windows machine would have it; the end-to-end run
# then drives the unpacked program.
alone=$work/wine-alone
if [ ! -f "$alone/.ready" ]; then
    rm -rf "$alone"
    WINEPREFIX=$alone wine wineboot --init >/dev/null 2>&1 || fail "zip under Wine: no Wine folder"
    WINEPREFIX=$alone wineserver --wait
    rm -f "$alone/dosdevices/z:"
    touch "$alone/.ready"
fi
cat >"$work/wine-alone-run" <<END
#!/bin/sh
# written by scripts/build-windows.sh: runs a program under a Wine that has nothing of this build
export WINEPREFIX='$alone' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
exec wine "\$@"
END
chmod +x "$work/wine-alone-run"
unpacked=$alone/drive_c/tiempo-check
rm -rf "$unpacked"
mkdir -p "$unpacked"
(cd "$unpacked" && unzip -q "$packages/$name.zip")
cp "$root/build/windows/tests/e2e/trust-certificate.exe" "$unpacked/"
(cd "$root" && TIEMPO_CHECKS_REQUIRED=1 python3 tests/e2e/e2e_windows.py --emulator "$work/wine-alone-run" \
    --tiempo "$unpacked/$name/tiempo.exe" --trust "$unpacked/trust-certificate.exe" --data tests/data \
    --out "$work/zip-e2e" >"$work/zip-e2e.log" 2>&1) ||
    fail "zip under Wine: $(tail -n1 "$work/zip-e2e.log"); see $work/zip-e2e.log"
tail -n1 "$work/zip-e2e.log"

step "signed packages"
# A certificate authority and a code-signing certificate of this run alone; the packages
# made again, signed with them; and an installer of an older version, which installs one
# file more, for the upgrade.
check=$work/signing
rm -rf "$check"
mkdir -p "$check"
(
    cd "$check"
    openssl req -x509 -newkey rsa:3072 -nodes -keyout authority.key -out authority.pem -days 2 \
        -subj "/CN=tiempo check authority" -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign"
    openssl req -newkey rsa:3072 -nodes -keyout signer.key -out signer.csr -subj "/CN=tiempo check signer"
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
    openssl x509 -req -in signer.csr -CA authority.pem -CAkey authority.key -CAcreateserial -days 2 \
        -extfile signer.ext -out signer.pem
    openssl rand -base64 24 >password
    openssl pkcs12 -export -in signer.pem -inkey signer.key -certfile authority.pem -out signer.p12 \
        -passout file:password
) >"$check/openssl.log" 2>&1 || fail "signed packages: no certificate; see $check/openssl.log"
TIEMPO_SIGN_PKCS12=$check/signer.p12 TIEMPO_SIGN_PASSWORD_FILE=$check/password TIEMPO_SIGN_TIMESTAMP_URL= \
    cpack_into "$check/packages"
mkdir -p "$check/older-only"
echo "a file that only the older version installs" >"$check/older-only/older-only.txt"
TIEMPO_SIGN_PKCS12=$check/signer.p12 TIEMPO_SIGN_PASSWORD_FILE=$check/password TIEMPO_SIGN_TIMESTAMP_URL= \
    cpack_into "$check/older" -G NSIS -D CPACK_PACKAGE_VERSION=0.9.0 -D CPACK_PACKAGE_FILE_NAME=tiempo-older \
    -D "CPACK_INSTALLED_DIRECTORIES=$check/older-only;."

step "installer under Wine"
bash "$root/tests/checks/check-windows-installer.sh" --installer "$check/packages/$name.exe" \
    --older "$check/older/tiempo-older.exe" --zip "$check/packages/$name.zip" \
    --authority "$check/authority.pem" --trust "$root/build/windows/tests/e2e/trust-certificate.exe" \
    --out "$work/installer-check" >"$work/installer-check.log" 2>&1 ||
    fail "installer under Wine: $(tail -n1 "$work/installer-check.log"); see $work/installer-check.log"
grep -E '^installer: ok' "$work/installer-check.log"

step "done"
echo "windows build: $((SECONDS - all_started)) s in all"
