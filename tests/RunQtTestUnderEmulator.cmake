# SPDX-License-Identifier: MIT

# Runs one Qt Test program through the cross-compiling emulator (Wine), where what the
# program writes to its console does not reach ours: it writes its log to a file, which is
# printed here. A run that outlives TIMEOUT seconds is ended (CTest's own limit would end
# this script and leave the program running).
#     cmake -DEMULATOR=<emulator> -DPROGRAM=<test.exe> -DLOG=<file> -DTIMEOUT=<s> -P RunQtTestUnderEmulator.cmake
file(REMOVE ${LOG})
execute_process(COMMAND ${EMULATOR} ${PROGRAM} -o ${LOG},txt
                RESULT_VARIABLE result
                TIMEOUT ${TIMEOUT})
if(EXISTS ${LOG})
    file(READ ${LOG} log)
    message("${log}")
endif()
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ended with ${result}")
endif()
