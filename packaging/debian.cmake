# SPDX-License-Identifier: MIT

# The Debian package, its documents and metadata (included by CMakeLists.txt).

# the manual names the module where the package installs it, its hyphens as roff wants them
string(REPLACE "-" "\\-" TIEMPO_TRANSPORT_INSTALLED
       "/usr/${TIEMPO_TRANSPORT_INSTALL_DIR}/tiempo-transport${CMAKE_SHARED_MODULE_SUFFIX}")
configure_file(tiempo.1.in tiempo.1 @ONLY)
configure_file(org.example.tiempo.metainfo.xml.in org.example.tiempo.metainfo.xml @ONLY)

# Debian wants both compressed with the maximum level; -n leaves out the name and time
# stamp, so that the same sources give the same package.
find_program(GZIP gzip REQUIRED)
set(compressed)
foreach(name changelog tiempo.1)
    if(name STREQUAL changelog)
        set(plain ${CMAKE_CURRENT_SOURCE_DIR}/changelog)
    else()
        set(plain ${CMAKE_CURRENT_BINARY_DIR}/${name})
    endif()
    add_custom_command(OUTPUT ${name}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${plain} ${name}.plain
        COMMAND ${GZIP} -9nf ${name}.plain
        COMMAND ${CMAKE_COMMAND} -E rename ${name}.plain.gz ${name}.gz
        DEPENDS ${plain}
        VERBATIM)
    list(APPEND compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
endforeach()
add_custom_target(package_docs ALL DEPENDS ${compressed})

install(FILES copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tiempo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/org.example.tiempo.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dlopen()ed or read at run time, so dpkg-shlibdeps cannot see them: the X11/Wayland
# platform plugins, and the CA bundle that HTTPS verification needs
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, ca-certificates")
# Wayland sessions (Debian 13's desktops default to them) run a Qt program without its
# Wayland platform plugin through XWayland: blurry when scaled, no native decorations
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
# the modes in the package do not follow the umask (see the script)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/reproducible-deb.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/reproducible-deb.cmake)
