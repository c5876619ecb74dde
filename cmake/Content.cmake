# The scene data: scripts/build-content.sh fetches the source assets of resources/content/Sources.tsv,
# builds tools/scenegen for the host and runs it, once per input, into the content cache (outside
# the clone); ${CONTENT_DIR} links to that folder. The run costs a hash when nothing changed.
set(CONTENT_DIR ${PROJECT_BINARY_DIR}/content)
add_custom_target(content ALL
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-content.sh --link ${CONTENT_DIR}
    COMMENT "Scene data (cached)"
    VERBATIM USES_TERMINAL)

# The DDS files load through D3DX with the sizes, levels and texels written.
add_executable(ContentTexturesTest ${PROJECT_SOURCE_DIR}/tools/scenegen/tests/ContentTexturesTest.cpp)
add_dependencies(ContentTexturesTest content)
target_include_directories(ContentTexturesTest PRIVATE ${PROJECT_SOURCE_DIR}/src/TestSupport)
target_link_libraries(ContentTexturesTest PRIVATE Graphics GTest::gtest_main)
# Wine sees the host's root as drive Z:.
target_compile_definitions(ContentTexturesTest PRIVATE CONTENT_DIR="Z:${CONTENT_DIR}")
add_test(NAME ContentTexturesTest COMMAND ContentTexturesTest WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
set_tests_properties(ContentTexturesTest PROPERTIES TIMEOUT 600)

# Host checks of the generated scenes: every name the code looks up is there and well formed,
# and the credits in the repository are the ones the manifest gives.
add_test(NAME SceneContentCheck
    COMMAND ${HOST_PYTHON3} ${PROJECT_SOURCE_DIR}/tools/scenegen/check_scene.py ${CONTENT_DIR}
            ${PROJECT_SOURCE_DIR}/resources/content/Credits.txt)
# Its device shares the display with the framework's mode-changing tests.
engine_test_lock(framework_display ContentTexturesTest)
