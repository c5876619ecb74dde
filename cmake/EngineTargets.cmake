# Helpers that give every subsystem the same shape: one static library from
# the sources of its folder, and one test program per *Test.cpp in tests/.

# Options shared by all of our own code (C++ only, so windres never sees them).
add_library(engine_options INTERFACE)
target_compile_features(engine_options INTERFACE cxx_std_17)
target_compile_definitions(engine_options INTERFACE
    _WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX DIRECTINPUT_VERSION=0x0800)
target_compile_options(engine_options INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-unused-parameter>)
target_include_directories(engine_options INTERFACE ${PROJECT_SOURCE_DIR}/include)

set(ENGINE_GUARDS_HEADER ${CMAKE_CURRENT_LIST_DIR}/EngineGuards.h)

# The tests that take a session of their own, one a line: the pool needs no more sessions than
# these (scripts/wine-session.sh reads it).
set(ENGINE_OWN_SESSION_TESTS ${PROJECT_BINARY_DIR}/wine-own-session-tests.txt)
file(WRITE ${ENGINE_OWN_SESSION_TESTS} "")

# engine_library(<name> [EXCLUDE files...] [DEPENDS libs...])
# Builds the static library <name> from the .cpp files of the current folder, but those named
# after EXCLUDE (a program's entry point beside its library).
function(engine_library name)
    cmake_parse_arguments(ARG "" "" "EXCLUDE;DEPENDS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(excluded ${ARG_EXCLUDE})
        if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
            message(FATAL_ERROR "engine_library(${name}): no file ${excluded} in ${CMAKE_CURRENT_SOURCE_DIR}")
        endif()
        list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
    endforeach()
    if(NOT sources)
        # A subsystem whose first sources have not landed yet.
        add_library(${name} INTERFACE)
        target_link_libraries(${name} INTERFACE engine_options ${ARG_DEPENDS})
        return()
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC engine_options ${ARG_DEPENDS})
    # Engine code may not call Sleep or SleepEx (cmake/EngineGuards.h).
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-include ${ENGINE_GUARDS_HEADER}>)
endfunction()

# engine_rc_depends(<rc-file>)
# windres reads the files an .rc names, but the build does not see them: make the
# resource object depend on the shared resources and on the data beside the .rc.
function(engine_rc_depends rc_file)
    get_filename_component(rc_dir ${rc_file} DIRECTORY)
    file(GLOB data CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/* ${rc_dir}/*.txt ${rc_dir}/*.xml
        ${rc_dir}/*.rc ${rc_dir}/data/*)
    list(REMOVE_ITEM data ${rc_file})
    set_property(SOURCE ${rc_file} APPEND PROPERTY OBJECT_DEPENDS ${data})
endfunction()

# engine_tests(<library> [RESOURCES rc-files...] [DEPENDS libs...])
# Each tests/<Module>Test.cpp becomes the program <Module>Test, linked with the
# library, GoogleTest and GoogleMock; a tests/<Module>Test.rc beside it is
# compiled into that program. One ctest entry per program keeps Wine start-ups few.
function(engine_tests library)
    cmake_parse_arguments(ARG "" "" "RESOURCES;DEPENDS" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*Test.cpp)
    foreach(test_source ${tests})
        get_filename_component(test_name ${test_source} NAME_WE)
        set(extra)
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/${test_name}.rc)
            list(APPEND extra ${CMAKE_CURRENT_SOURCE_DIR}/tests/${test_name}.rc)
            engine_rc_depends(${CMAKE_CURRENT_SOURCE_DIR}/tests/${test_name}.rc)
        endif()
        add_executable(${test_name} ${test_source} ${extra} ${ARG_RESOURCES})
        target_include_directories(${test_name} PRIVATE
            ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/tests
            ${PROJECT_SOURCE_DIR}/src/TestSupport)
        target_link_libraries(${test_name} PRIVATE ${library} ${ARG_DEPENDS}
            GTest::gmock GTest::gtest_main)
        target_compile_definitions(${test_name} PRIVATE
            TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
        set_property(TARGET ${test_name} APPEND PROPERTY
            COMPILE_OPTIONS $<$<COMPILE_LANGUAGE:RC>:-I${CMAKE_CURRENT_SOURCE_DIR}/tests>
                            $<$<COMPILE_LANGUAGE:RC>:-I${PROJECT_SOURCE_DIR}/resources>)
        set(work_dir ${CMAKE_CURRENT_BINARY_DIR}/${test_name}.work)
        file(MAKE_DIRECTORY ${work_dir})
        add_test(NAME ${test_name} COMMAND ${test_name} WORKING_DIRECTORY ${work_dir})
        set_tests_properties(${test_name} PROPERTIES TIMEOUT 600)
        # In the first Wine session, under the exit code's recorder (engine_test_session moves it).
        set_property(TARGET ${test_name} PROPERTY CROSSCOMPILING_EMULATOR
            ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh ${PROJECT_BINARY_DIR} 1)
    endforeach()
endfunction()

# engine_require_tests(<caller> <tests>...)
# Stops the configure at a name that is no test of this folder: a renamed test program must not
# drop out of what its folder says about it without a word.
function(engine_require_tests caller)
    foreach(test_name ${ARGN})
        if(NOT TEST ${test_name})
            message(FATAL_ERROR "${caller}: no test ${test_name} in ${CMAKE_CURRENT_SOURCE_DIR}")
        endif()
    endforeach()
endfunction()

# engine_test_lock(<lock> <tests>...)
# Test programs that share something outside themselves (the display, the registry
# keys of the product) run one at a time with respect to that lock. Called beside the
# engine_tests that made them; a name that is no test of this folder stops the configure.
# A test in a session of its own shares nothing: the lock is not taken.
function(engine_test_lock lock)
    engine_require_tests("engine_test_lock(${lock})" ${ARGN})
    foreach(test_name ${ARGN})
        # A test of another Wine session shares nothing with the tests of the first.
        get_property(session GLOBAL PROPERTY ENGINE_TEST_SESSION_${test_name})
        if(session STREQUAL "OWN")
            continue()
        elseif(session)
            set_property(TEST ${test_name} APPEND PROPERTY RESOURCE_LOCK ${lock}_session${session})
        else()
            set_property(TEST ${test_name} APPEND PROPERTY RESOURCE_LOCK ${lock})
        endif()
    endforeach()
endfunction()

# engine_test_session(2|OWN|PLAYER <tests>...)
# Where the test programs run instead of the build folder's first Wine session
# (scripts/wine-session.sh). Call it beside the engine_tests that made them, before or after
# their locks. The session goes with the program: a test that runs another test's program (the
# same program with other arguments) is listed beside it.
# - 2: the second session (its own prefix, registry and display), so that the programs which
#   need the display or the product's keys to themselves form two chains instead of one; their
#   locks are that session's.
# - OWN: each run takes a session of the pool for itself (ctest's resource "wine_sessions",
#   which scripts/run-tests.sh hands out), whose display and registry no other test shares: it
#   waits on no lock. For the long runs of the scene player, and for a program whose windows
#   must keep the activation.
# - PLAYER: the session "player", whose screen is 640 x 512: the testing mode's long run of the
#   scene player, one program at a time.
function(engine_test_session session)
    if(NOT session MATCHES "^(2|OWN|PLAYER)$")
        message(FATAL_ERROR "engine_test_session: the sessions are 2, OWN and PLAYER, not ${session}")
    endif()
    engine_require_tests("engine_test_session(${session})" ${ARGN})
    string(TOLOWER ${session} session_argument)
    foreach(test_name ${ARGN})
        set_property(GLOBAL PROPERTY ENGINE_TEST_SESSION_${test_name} ${session})
        if(TARGET ${test_name})
            set_property(TARGET ${test_name} PROPERTY CROSSCOMPILING_EMULATOR
                ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh ${PROJECT_BINARY_DIR} ${session_argument})
        endif()
        if(session STREQUAL "OWN")
            set_property(TEST ${test_name} PROPERTY RESOURCE_LOCK)
            set_property(TEST ${test_name} PROPERTY RESOURCE_GROUPS wine_sessions:1)
            file(APPEND ${ENGINE_OWN_SESSION_TESTS} "${test_name}\n")
            continue()
        endif()
        if(session STREQUAL "PLAYER")
            set_property(TEST ${test_name} PROPERTY RESOURCE_LOCK wine_session_player)
            continue()
        endif()
        get_property(locks TEST ${test_name} PROPERTY RESOURCE_LOCK)
        set(moved)
        foreach(lock ${locks})
            list(APPEND moved ${lock}_session${session})
        endforeach()
        set_property(TEST ${test_name} PROPERTY RESOURCE_LOCK ${moved})
    endforeach()
endfunction()

# engine_test_first(<tests>...)
# The programs on the run's longest path: ctest starts them first (a cost above every other's,
# also on a run with no times of an earlier one), and they keep the usual priority and the
# software renderer's thread a core where every other test program runs at nice 10 with two
# (scripts/wine-run.sh), so that they take the cores they ask for while the others fill the rest.
function(engine_test_first)
    engine_require_tests("engine_test_first" ${ARGN})
    foreach(test_name ${ARGN})
        set_property(TEST ${test_name} PROPERTY COST 10000)
        set_property(TEST ${test_name} APPEND PROPERTY ENVIRONMENT ENGINE_TEST_NICE=0)
    endforeach()
endfunction()

# engine_test_parts(<test> <part> <filter> [<part> <filter>...])
# Runs some cases of a test program beside the others: each part is a ctest entry <test>_<part>
# of the same program that runs the cases of its GoogleTest filter, in a working folder of its
# own, and the program's own entry runs the cases that no part names. For a program whose cases
# wait on processes or clocks rather than on work, in sessions of their own. Call it after the
# program's locks and session: each part takes the same.
function(engine_test_parts test_name)
    engine_require_tests("engine_test_parts" ${test_name})
    get_test_property(${test_name} ENVIRONMENT environment)
    if(environment MATCHES "GTEST_FILTER=")
        message(FATAL_ERROR "engine_test_parts(${test_name}): the test has a filter of its own")
    endif()
    get_property(session GLOBAL PROPERTY ENGINE_TEST_SESSION_${test_name})
    set(taken)
    set(parts ${ARGN})
    while(parts)
        list(POP_FRONT parts part filter)
        if(NOT filter)
            message(FATAL_ERROR "engine_test_parts(${test_name}): the part ${part} has no filter")
        endif()
        set(part_name ${test_name}_${part})
        set(work_dir ${CMAKE_CURRENT_BINARY_DIR}/${part_name}.work)
        file(MAKE_DIRECTORY ${work_dir})
        add_test(NAME ${part_name} COMMAND ${test_name} --gtest_filter=${filter} WORKING_DIRECTORY ${work_dir})
        foreach(property TIMEOUT RESOURCE_LOCK RESOURCE_GROUPS FIXTURES_REQUIRED ENVIRONMENT)
            get_test_property(${test_name} ${property} value)
            if(value)
                set_property(TEST ${part_name} PROPERTY ${property} ${value})
            endif()
        endforeach()
        if(session)
            set_property(GLOBAL PROPERTY ENGINE_TEST_SESSION_${part_name} ${session})
        endif()
        if(session STREQUAL "OWN")
            file(APPEND ${ENGINE_OWN_SESSION_TESTS} "${part_name}\n")
        endif()
        list(APPEND taken ${filter})
    endwhile()
    list(JOIN taken ":" taken)
    set_property(TEST ${test_name} APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-${taken}")
endfunction()

# engine_generated_data(<kind> <target> <folder> <files>...)
# Data that the build makes (fonts, the logo) for programs to embed: the target that makes
# it, the folder their .rc files include it from, and the files.
function(engine_generated_data kind target folder)
    set_property(GLOBAL PROPERTY ENGINE_DATA_${kind}_TARGET ${target})
    set_property(GLOBAL PROPERTY ENGINE_DATA_${kind}_DIR ${folder})
    set_property(GLOBAL PROPERTY ENGINE_DATA_${kind}_FILES ${ARGN})
endfunction()

# engine_embed(<kind> <targets>...)
# Lets the programs' .rc files include the generated data of that kind. windres does not
# report the files an .rc pulls in, so they are named as dependencies of every .rc of the
# target. An unknown kind or target stops the configure.
function(engine_embed kind)
    get_property(data_target GLOBAL PROPERTY ENGINE_DATA_${kind}_TARGET)
    get_property(data_dir GLOBAL PROPERTY ENGINE_DATA_${kind}_DIR)
    get_property(data_files GLOBAL PROPERTY ENGINE_DATA_${kind}_FILES)
    if(NOT data_target)
        message(FATAL_ERROR "engine_embed: no generated data of the kind ${kind}")
    endif()
    foreach(target ${ARGN})
        if(NOT TARGET ${target})
            message(FATAL_ERROR "engine_embed(${kind}): no target ${target}")
        endif()
        add_dependencies(${target} ${data_target})
        target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:RC>:-I${data_dir}>)
        get_target_property(sources ${target} SOURCES)
        foreach(source ${sources})
            if(source MATCHES "\\.rc$")
                set_property(SOURCE ${source} TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS ${data_files})
            endif()
        endforeach()
    endforeach()
endfunction()
