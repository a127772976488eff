# SPDX-License-Identifier: MIT

# The Windows packages, a zip to unpack anywhere and an installer, made by CPack from one
# install tree: tiempo.exe and its module (installed by their own folders), the Qt plugins
# the program loads, and every library these import that is not Windows' own, found where
# this build found them.
#     cpack --config <build>/CPackConfig.cmake
# Windows' own libraries are those in TIEMPO_WINDOWS_SYSTEM_DIR (scripts/build-windows.sh
# names Wine's); see windows/runtime.cmake.
set(TIEMPO_WINDOWS_SYSTEM_DIR "$ENV{SystemRoot}/System32" CACHE PATH
    "Windows' own libraries, which the packages do not carry")

# the platform plugin, and the native style: one plugin whose name differs between Qt versions
set(styles)
foreach(style QWindowsVistaStylePlugin QModernWindowsStylePlugin)
    if(TARGET Qt6::${style})
        list(APPEND styles Qt6::${style})
    endif()
endforeach()
if(NOT styles)
    message(FATAL_ERROR "tiempo: Qt has no Windows style plugin target to package")
endif()
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QWindowsIntegrationPlugin LIBRARY DESTINATION platforms)
install(IMPORTED_RUNTIME_ARTIFACTS ${styles} LIBRARY DESTINATION styles)

# Where the imported libraries are: the prefixes of the libraries built for Windows, and
# the compiler's and MinGW's runtime folders.
set(search_dirs)
foreach(prefix IN LISTS CMAKE_FIND_ROOT_PATH)
    list(APPEND search_dirs ${prefix}/bin ${prefix}/lib)
endforeach()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(compiler_runtime_dir ${libgcc} DIRECTORY)
list(APPEND search_dirs ${compiler_runtime_dir})

set(modules $<TARGET_FILE:tiempo-transport>)
foreach(plugin Qt6::QWindowsIntegrationPlugin ${styles})
    list(APPEND modules $<TARGET_FILE:${plugin}>)
endforeach()
install(CODE "
    set(TIEMPO_EXECUTABLES [[$<TARGET_FILE:tiempo>]])
    set(TIEMPO_MODULES [[${modules}]])
    set(TIEMPO_SEARCH_DIRS [[${search_dirs}]])
    set(TIEMPO_OBJDUMP [[${CMAKE_OBJDUMP}]])
    set(TIEMPO_SYSTEM_DIR [[${TIEMPO_WINDOWS_SYSTEM_DIR}]])
    set(TIEMPO_DESTINATION [[${CMAKE_INSTALL_BINDIR}]])
    set(TIEMPO_LINKS_DIR [[${CMAKE_CURRENT_BINARY_DIR}/runtime-links]])
    include([[${CMAKE_CURRENT_SOURCE_DIR}/windows/runtime.cmake]])
")

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_FILE_NAME tiempo-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY tiempo)
# the installer is our own script (windows/NSIS.template.in)
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_SOURCE_DIR}/windows)
set(CPACK_TIEMPO_ICON ${PROJECT_SOURCE_DIR}/resources/tiempo.ico)
set(CPACK_TIEMPO_VERSION_WINDOWS ${TIEMPO_VERSION_WINDOWS})
# Stripped, signed when a certificate is given, and given the build's date, before either
# package is made (windows/stage.cmake); the installer and its uninstaller are signed
# by NSIS once made, with the same rule (windows/sign.cmake).
set(CPACK_STRIP_FILES OFF)
set(CPACK_TIEMPO_STRIP ${CMAKE_STRIP})
set(CPACK_TIEMPO_SIGN_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/windows/sign.cmake)
set(CPACK_TIEMPO_CMAKE ${CMAKE_COMMAND})
list(APPEND CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/windows/stage.cmake)
