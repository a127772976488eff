# SPDX-License-Identifier: MIT

# Run by CPack twice (CPACK_PRE_BUILD_SCRIPTS and CPACK_POST_BUILD_SCRIPTS): the modes in
# the package, whatever the umask of the build and of the cpack run. CPack takes them
# from the files it packs, and these are made under the umask: the folders that the
# installation into the staging folder creates, and the three members of the .deb.

if(NOT DEFINED CPACK_PACKAGE_FILES)
    # before packing: the staging folder's folders become rwxr-xr-x, as Debian wants them;
    # its files have the modes that the install() rules set
    file(CHMOD_RECURSE "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY_PERMISSIONS
         OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    return()
endif()

# After packing: each member's mode in the header of the ar archive, 8 characters at
# offset 40 of the member's 60-byte header, becomes that of a file dpkg-deb makes.
set(wanted_mode "100644  ")
set(mode_file "${CPACK_TOPLEVEL_DIRECTORY}/ar-member-mode")
file(WRITE "${mode_file}" "${wanted_mode}")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    file(READ "${package}" magic LIMIT 8)
    if(NOT magic STREQUAL "!<arch>\n")
        message(FATAL_ERROR "${package} is no ar archive")
    endif()
    file(SIZE "${package}" size)
    set(offset 8)
    while(offset LESS size)
        file(READ "${package}" header OFFSET ${offset} LIMIT 60)
        string(SUBSTRING "${header}" 40 8 mode)
        string(SUBSTRING "${header}" 48 10 length)
        string(STRIP "${length}" length)
        if(NOT mode MATCHES "^100[0-7][0-7][0-7]  $" OR NOT length MATCHES "^[0-9]+$")
            message(FATAL_ERROR "${package}: no ar member header at offset ${offset}")
        endif()
        if(NOT mode STREQUAL wanted_mode)
            math(EXPR at "${offset} + 40")
            execute_process(COMMAND dd "of=${package}" bs=1 seek=${at} conv=notrunc status=none
                            INPUT_FILE "${mode_file}" COMMAND_ERROR_IS_FATAL ANY)
        endif()
        # members start at even offsets
        math(EXPR offset "${offset} + 60 + ${length} + ${length} % 2")
    endwhile()
endforeach()
file(REMOVE "${mode_file}")
