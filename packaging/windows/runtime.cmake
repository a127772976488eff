# SPDX-License-Identifier: MIT

# Run at installation (install(CODE) in ../windows.cmake): installs beside the program
# every library that the program, its module and its plugins import, and that these
# libraries import in turn, from the folders where this build found them. Windows' own
# libraries, those in TIEMPO_SYSTEM_DIR, are not installed; an import found neither
# there nor here fails the installation.
#     TIEMPO_EXECUTABLES, TIEMPO_MODULES: the files whose imports are followed
#     TIEMPO_SEARCH_DIRS: where the libraries are looked for
#     TIEMPO_OBJDUMP: MinGW's objdump, which reads the imports
#     TIEMPO_SYSTEM_DIR: Windows' own libraries
#     TIEMPO_DESTINATION: the folder, in the installation, that they go to
#     TIEMPO_LINKS_DIR: a folder of the build's own, for the links below
cmake_policy(VERSION 3.25)

# CMake matches a library's name without regard to case, as Windows does: 3.25 looks for
# it in lower case, 3.31 finds it so and then opens it as the import spells it. The folders
# here tell case apart, so it looks in a folder of links under both names, the first
# folder's first.
file(REMOVE_RECURSE "${TIEMPO_LINKS_DIR}")
file(MAKE_DIRECTORY "${TIEMPO_LINKS_DIR}")
foreach(dir IN LISTS TIEMPO_SEARCH_DIRS)
    file(GLOB libraries "${dir}/*.dll")
    foreach(library IN LISTS libraries)
        get_filename_component(name "${library}" NAME)
        string(TOLOWER "${name}" lower)
        if(EXISTS "${TIEMPO_LINKS_DIR}/${lower}")
            continue() # an earlier folder has it
        endif()
        file(CREATE_LINK "${library}" "${TIEMPO_LINKS_DIR}/${lower}" SYMBOLIC)
        if(NOT name STREQUAL lower)
            file(CREATE_LINK "${library}" "${TIEMPO_LINKS_DIR}/${name}" SYMBOLIC)
        endif()
    endforeach()
endforeach()

set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${TIEMPO_OBJDUMP}")
file(GET_RUNTIME_DEPENDENCIES
     EXECUTABLES ${TIEMPO_EXECUTABLES}
     MODULES ${TIEMPO_MODULES}
     DIRECTORIES "${TIEMPO_LINKS_DIR}"
     # the API sets, which Windows resolves itself
     PRE_EXCLUDE_REGEXES "^api-ms-win-" "^ext-ms-win-"
     RESOLVED_DEPENDENCIES_VAR found
     UNRESOLVED_DEPENDENCIES_VAR unfound)

file(GLOB system_libraries RELATIVE "${TIEMPO_SYSTEM_DIR}" "${TIEMPO_SYSTEM_DIR}/*.dll")
if(NOT system_libraries)
    message(FATAL_ERROR "No Windows libraries in ${TIEMPO_SYSTEM_DIR} (TIEMPO_WINDOWS_SYSTEM_DIR)")
endif()
# Windows' names are case-insensitive
string(TOLOWER "${system_libraries}" system_libraries)
set(missing)
foreach(library IN LISTS unfound)
    string(TOLOWER "${library}" name)
    if(NOT name IN_LIST system_libraries)
        list(APPEND missing ${library})
    endif()
endforeach()
if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "tiempo imports libraries that are neither Windows' own nor found in "
                        "${TIEMPO_SEARCH_DIRS}: ${missing}")
endif()
# by their own names
set(libraries)
foreach(link IN LISTS found)
    file(REAL_PATH "${link}" library)
    list(APPEND libraries "${library}")
endforeach()
list(REMOVE_DUPLICATES libraries)
file(INSTALL ${libraries} DESTINATION "${CMAKE_INSTALL_PREFIX}/${TIEMPO_DESTINATION}")
