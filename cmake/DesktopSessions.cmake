# Tests that run in a Wine session with a Windows 10 desktop of their own
# (scripts/wine-desktop-session.sh: composition on, each session its own display and registry).

# The sessions that the tests use, one a line: their prefixes are made before the tests run
# (scripts/wine-desktop-session.sh prepare), while the build's prefix holds no test's state.
set(ENGINE_DESKTOP_SESSIONS ${PROJECT_BINARY_DIR}/wine-desktop-sessions.txt)
file(WRITE ${ENGINE_DESKTOP_SESSIONS} "")

# engine_desktop_test(<test> <session> [PROGRAM <program>] [FILTER <gtest filter>])
# Runs the ctest entry in that session ("desktop1" ... "desktop9", or "screens" with two
# screens), with only the cases of the filter. The entry that engine_tests made for a program moves there; another entry of the same
# program (PROGRAM) is made. Entries in different sessions run side by side; a session starts at
# its first use and scripts/wine-session.sh stop ends it.
function(engine_desktop_test test session)
    cmake_parse_arguments(ARG "" "PROGRAM;FILTER" "" ${ARGN})
    if(NOT session MATCHES "^(desktop[1-9]|screens)$")
        message(FATAL_ERROR "engine_desktop_test(${test}): no session ${session} (desktop1 ... desktop9, screens)")
    endif()
    file(APPEND ${ENGINE_DESKTOP_SESSIONS} "${session}\n")
    set(emulator ${PROJECT_SOURCE_DIR}/scripts/wine-desktop-session.sh run ${PROJECT_BINARY_DIR} ${session})
    if(ARG_PROGRAM)
        if(NOT TARGET ${ARG_PROGRAM})
            message(FATAL_ERROR "engine_desktop_test(${test}): no program ${ARG_PROGRAM}")
        endif()
        set(work_dir ${CMAKE_CURRENT_BINARY_DIR}/${test}.work)
        file(MAKE_DIRECTORY ${work_dir})
        add_test(NAME ${test} COMMAND ${emulator} $<TARGET_FILE:${ARG_PROGRAM}> WORKING_DIRECTORY ${work_dir})
    elseif(TARGET ${test} AND TEST ${test})
        set_property(TARGET ${test} PROPERTY CROSSCOMPILING_EMULATOR ${emulator})
    else()
        message(FATAL_ERROR "engine_desktop_test: no test program ${test} in ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    set_tests_properties(${test} PROPERTIES TIMEOUT 600 RESOURCE_LOCK wine_${session})
    if(ARG_FILTER)
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT GTEST_FILTER=${ARG_FILTER})
    endif()
endfunction()
