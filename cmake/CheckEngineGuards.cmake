# ctest EngineGuards: the force-included guard header must refuse a raw Sleep or SleepEx in
# engine code, and let the precise sleep's own source through.
#   cmake -DCXX=<compiler> -DGUARDS=<EngineGuards.h> -DWORK=<folder> -P CheckEngineGuards.cmake
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/RawSleep.cpp "#include <windows.h>\nvoid Wait() { Sleep(1); }\n")
file(WRITE ${WORK}/RawSleepEx.cpp "#include <windows.h>\nvoid Wait() { SleepEx(1, FALSE); }\n")
file(WRITE ${WORK}/Timer.cpp "#include <windows.h>\n#include <mmsystem.h>\nDWORD Now() { return timeGetTime(); }\n")

function(compile source expect_success)
    execute_process(COMMAND ${CXX} -std=c++17 -fsyntax-only -include ${GUARDS} ${ARGN} ${WORK}/${source}
        RESULT_VARIABLE result ERROR_VARIABLE errors)
    if(expect_success AND NOT result EQUAL 0)
        message(FATAL_ERROR "${source} ${ARGN} should compile:\n${errors}")
    endif()
    if(NOT expect_success)
        if(result EQUAL 0)
            message(FATAL_ERROR "${source} compiled although it calls a raw sleep")
        endif()
        if(NOT errors MATCHES "engine code waits through PreciseSleep")
            message(FATAL_ERROR "${source} failed for another reason:\n${errors}")
        endif()
    endif()
endfunction()

compile(RawSleep.cpp FALSE)
compile(RawSleepEx.cpp FALSE)
compile(Timer.cpp TRUE)
compile(RawSleep.cpp TRUE -DENGINE_PRECISE_SLEEP_SOURCE)
