# SPDX-License-Identifier: MIT

# Signs a Windows program or library (Authenticode, SHA-256) with the code-signing
# certificate that TIEMPO_SIGN_PKCS12 names (a PKCS#12 file) and whose password is in the
# file TIEMPO_SIGN_PASSWORD_FILE names, time-stamped by TIEMPO_SIGN_TIMESTAMP_URL when set;
# without a certificate it leaves the file as it is.
#     cmake -DFILE=<file> -P sign.cmake     (NSIS signs the installer and uninstaller so)
#     include(sign.cmake) then tiempo_sign(<file>)

function(tiempo_signing result)
    if("$ENV{TIEMPO_SIGN_PKCS12}" STREQUAL "")
        set(${result} OFF PARENT_SCOPE)
        return()
    endif()
    if("$ENV{TIEMPO_SIGN_PASSWORD_FILE}" STREQUAL "")
        message(FATAL_ERROR "TIEMPO_SIGN_PKCS12 is set but TIEMPO_SIGN_PASSWORD_FILE is not: "
                            "name the file that holds the certificate's password")
    endif()
    set(${result} ON PARENT_SCOPE)
endfunction()

function(tiempo_sign file)
    tiempo_signing(signing)
    if(NOT signing)
        return()
    endif()
    find_program(OSSLSIGNCODE osslsigncode REQUIRED)
    # the password is read from its file, never given on a command line
    set(arguments sign -pkcs12 "$ENV{TIEMPO_SIGN_PKCS12}" -readpass "$ENV{TIEMPO_SIGN_PASSWORD_FILE}"
                  -h sha256 -n tiempo)
    if(NOT "$ENV{TIEMPO_SIGN_TIMESTAMP_URL}" STREQUAL "")
        list(APPEND arguments -ts "$ENV{TIEMPO_SIGN_TIMESTAMP_URL}")
    endif()
    file(REMOVE "${file}.signed")
    execute_process(COMMAND "${OSSLSIGNCODE}" ${arguments} -in "${file}" -out "${file}.signed"
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        file(REMOVE "${file}.signed")
        message(FATAL_ERROR "Cannot sign ${file}: ${output}")
    endif()
    file(RENAME "${file}.signed" "${file}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if(NOT DEFINED FILE)
        message(FATAL_ERROR "usage: cmake -DFILE=<file> -P ${CMAKE_CURRENT_LIST_FILE}")
    endif()
    tiempo_sign("${FILE}")
endif()
