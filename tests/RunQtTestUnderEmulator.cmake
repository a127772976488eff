# SPDX-License-Identifier: MIT

# Runs one Qt Test program through the cross-compiling emulator (Wine), where what the
# program writes to its console does not reach ours: it writes its log to a file, which is
# printed here. A run that outlives TIMEOUT seconds is ended (CTest's own limit would end
# this script and leave the program running). The run fails unless the log is there and
# ends with Qt Test's totals, and unless each skip in it is on the list SKIPS names (a
# skip is no pass that went unseen).
#     cmake -DEMULATOR=<emulator> -DPROGRAM=<test.exe> -DLOG=<file> -DTIMEOUT=<s> -DSKIPS=<list>
#           -P RunQtTestUnderEmulator.cmake
file(REMOVE ${LOG})
execute_process(COMMAND ${EMULATOR} ${PROGRAM} -o ${LOG},txt
                RESULT_VARIABLE result
                TIMEOUT ${TIMEOUT})
if(NOT EXISTS ${LOG})
    message(FATAL_ERROR "${PROGRAM} ended with ${result} and wrote no log to ${LOG}")
endif()
file(READ ${LOG} log)
message("${log}")
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ended with ${result}")
endif()
if(NOT log MATCHES "\nTotals: [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped")
    message(FATAL_ERROR "${LOG} has no totals line: the run did not end as Qt Test ends one")
endif()
file(READ ${SKIPS} allowed)
string(PREPEND allowed "\n")
file(STRINGS ${LOG} skips REGEX "^SKIP   : ")
set(unlisted)
foreach(skip IN LISTS skips)
    string(REGEX REPLACE "^SKIP   : " "" skip "${skip}")
    string(FIND "${allowed}" "\n${skip}\n" at)
    if(at EQUAL -1)
        string(APPEND unlisted "\n  ${skip}")
    endif()
endforeach()
if(unlisted)
    message(FATAL_ERROR "skipped, and not on the list of allowed skips (${SKIPS}):${unlisted}")
endif()
