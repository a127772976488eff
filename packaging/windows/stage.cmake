# SPDX-License-Identifier: MIT

# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the install tree of each Windows package before
# it is packed: every program and library stripped, then signed (sign.cmake), then every
# file given fixed modes and the build's date. strip writes SOURCE_DATE_EPOCH as the PE time stamp, and
# NSIS keeps each file's time in the installer: so the same commit gives the same bytes.

include("${CPACK_TIEMPO_SIGN_SCRIPT}")

file(GLOB_RECURSE binaries "${CPACK_TEMPORARY_DIRECTORY}/*.exe" "${CPACK_TEMPORARY_DIRECTORY}/*.dll")
if(NOT binaries)
    message(FATAL_ERROR "No program in ${CPACK_TEMPORARY_DIRECTORY}")
endif()
execute_process(COMMAND "${CPACK_TIEMPO_STRIP}" --strip-unneeded ${binaries} COMMAND_ERROR_IS_FATAL ANY)

tiempo_signing(signing)
if(signing)
    foreach(binary IN LISTS binaries)
        tiempo_sign("${binary}")
    endforeach()
else()
    message(STATUS "tiempo: the Windows packages are unsigned (no TIEMPO_SIGN_PKCS12; see the README)")
endif()

# and the modes, which the zip keeps, do not follow the umask
file(CHMOD_RECURSE "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY_PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(CHMOD ${binaries} PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
    execute_process(COMMAND touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" ${entries} COMMAND_ERROR_IS_FATAL ANY)
endif()
