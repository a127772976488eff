# SPDX-License-Identifier: MIT

# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (its posix-threads flavour,
# which std::thread needs). The libraries built for Windows by scripts/build-windows.sh
# are listed in build/windows-cross/prefixes.cmake, which it writes with build/windows-cross/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(tiempo_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${tiempo_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${tiempo_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${tiempo_triple}-windres)
set(CMAKE_AR ${tiempo_triple}-gcc-ar-posix)
set(CMAKE_RANLIB ${tiempo_triple}-gcc-ranlib-posix)

set(CMAKE_FIND_ROOT_PATH /usr/${tiempo_triple})
include(${CMAKE_CURRENT_LIST_DIR}/../build/windows-cross/prefixes.cmake OPTIONAL)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt's build tools (moc, rcc, uic) are the host's, of the same version
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake)

# Wine, with the libraries above on its path
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../build/windows-cross/wine-run)
