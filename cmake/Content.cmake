# The scene data: scripts/build-content.sh fetches the source assets of resources/content/Sources.tsv,
# builds tools/scenegen for the host and runs it, once per input, into the content cache (outside
# the clone), and checks every pack it wrote with the scenepack tool; ${CONTENT_DIR} holds a link
# to each file of that folder (scripts/cache-folder.sh). The run costs a hash when nothing changed.
include(ContentSounds)
set(CONTENT_DIR ${PROJECT_BINARY_DIR}/content)
# What the scene player carries as RT_RCDATA resources named after the files (resources/Content.rc):
# the main scene, the three sky boxes, the water's cube map and normal map, the specular cube map.
set(CONTENT_SCENE_PACKS
    ${CONTENT_DIR}/veskarond.sss ${CONTENT_DIR}/Skybox512.sss ${CONTENT_DIR}/Skybox1024.sss
    ${CONTENT_DIR}/Skybox2048.sss)
set(CONTENT_PLAYER_FILES ${CONTENT_SCENE_PACKS}
    ${CONTENT_DIR}/Environment.dds ${CONTENT_DIR}/Bump.dds ${CONTENT_DIR}/Specular.dds)
# The unit scene: the people, riders and animals of the unit scripts, from the same generator.
list(APPEND CONTENT_SCENE_PACKS ${CONTENT_DIR}/Units.sss)
list(APPEND CONTENT_PLAYER_FILES ${CONTENT_DIR}/Units.sss)
# The credits of the scene data, shipped beside the programs.
set(CONTENT_CREDITS ${CONTENT_DIR}/Credits.txt)
add_custom_target(content ALL
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-content.sh --link ${CONTENT_DIR}
    BYPRODUCTS ${CONTENT_PLAYER_FILES} ${CONTENT_CREDITS}
    COMMENT "Scene data (cached)"
    VERBATIM USES_TERMINAL)

# engine_embed_content(<targets>...): the targets' .rc files can include resources/Content.rc,
# which names the files of ${CONTENT_PLAYER_FILES}; they are rebuilt when the content changes.
function(engine_embed_content)
    foreach(target ${ARGN})
        if(NOT TARGET ${target})
            continue()
        endif()
        add_dependencies(${target} content)
        target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:RC>:-I${CONTENT_DIR}>)
        engine_embed_content_sounds(${target})
        get_target_property(sources ${target} SOURCES)
        foreach(source ${sources})
            if(source MATCHES "\\.rc$")
                set_property(SOURCE ${source} TARGET_DIRECTORY ${target} APPEND PROPERTY
                    OBJECT_DEPENDS ${CONTENT_PLAYER_FILES})
            endif()
        endforeach()
    endforeach()
endfunction()

# The generator's own tests (ray caster, light maps, normal maps, DDS reader), a host program built
# with the host compiler like the scene-pack tool.
include(ExternalProject)
set(SCENEGEN_TESTS_DIR ${PROJECT_BINARY_DIR}/host-tools/scenegen)
ExternalProject_Add(scenegen_tests_build
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/scenegen
    BINARY_DIR ${SCENEGEN_TESTS_DIR}
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release -DSCENEGEN_TESTS=ON
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${SCENEGEN_TESTS_DIR} --target scenegen_tests
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${SCENEGEN_TESTS_DIR}/scenegen_tests)
add_test(NAME ScenegenTest COMMAND ${SCENEGEN_TESTS_DIR}/scenegen_tests)

# The DDS files and the packs' textures load through D3DX with the sizes, levels and texels written.
add_executable(ContentTexturesTest ${PROJECT_SOURCE_DIR}/tools/scenegen/tests/ContentTexturesTest.cpp)
add_dependencies(ContentTexturesTest content)
target_include_directories(ContentTexturesTest PRIVATE ${PROJECT_SOURCE_DIR}/src/TestSupport)
target_link_libraries(ContentTexturesTest PRIVATE Scene GTest::gtest_main)
# Wine sees the host's root as drive Z:.
target_compile_definitions(ContentTexturesTest PRIVATE CONTENT_DIR="Z:${CONTENT_DIR}")
add_test(NAME ContentTexturesTest COMMAND ContentTexturesTest WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
set_tests_properties(ContentTexturesTest PROPERTIES TIMEOUT 600)
# Its device shares the display with the framework's mode-changing tests.
engine_test_lock(framework_display ContentTexturesTest)

# The packs as the player finds them (resources of the program), parsed and checked by the engine's
# code, with every name and shape the scene's code looks up, and the credits the manifest gives.
add_executable(ContentPacksTest ${PROJECT_SOURCE_DIR}/tools/scenegen/tests/ContentPacksTest.cpp
    ${PROJECT_SOURCE_DIR}/tools/scenegen/tests/ContentPacksTest.rc)
target_link_libraries(ContentPacksTest PRIVATE Scene GTest::gtest_main)
target_compile_options(ContentPacksTest PRIVATE $<$<COMPILE_LANGUAGE:RC>:-I${PROJECT_SOURCE_DIR}/resources>)
target_compile_definitions(ContentPacksTest PRIVATE
    CREDITS_GENERATED="Z:${CONTENT_CREDITS}"
    CREDITS_COMMITTED="Z:${PROJECT_SOURCE_DIR}/resources/content/Credits.txt")
engine_embed_content(ContentPacksTest)
add_test(NAME ContentPacksTest COMMAND ContentPacksTest WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
set_tests_properties(ContentPacksTest PROPERTIES TIMEOUT 600)

# The unit scene as the player finds it, with what the unit scripts and the skinning need of it.
add_executable(ContentUnitsTest ${PROJECT_SOURCE_DIR}/tools/scenegen/tests/ContentUnitsTest.cpp
    ${PROJECT_SOURCE_DIR}/tools/scenegen/tests/ContentUnitsTest.rc)
target_link_libraries(ContentUnitsTest PRIVATE Scene GTest::gtest_main)
target_compile_options(ContentUnitsTest PRIVATE $<$<COMPILE_LANGUAGE:RC>:-I${PROJECT_SOURCE_DIR}/resources>)
engine_embed_content(ContentUnitsTest)
add_test(NAME ContentUnitsTest COMMAND ContentUnitsTest WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
set_tests_properties(ContentUnitsTest PROPERTIES TIMEOUT 600)

# ---- The scene's sounds and music (cmake/ContentSounds.cmake) ------------------------------------
# The sound tool's own tests (loops, levels, joins, loading steps, the synthesis, MIDI lengths), a host
# program built with the host compiler like the generator's.
set(SCENESOUNDS_TESTS_DIR ${PROJECT_BINARY_DIR}/host-tools/scenesounds)
ExternalProject_Add(scenesounds_tests_build
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/scenesounds
    BINARY_DIR ${SCENESOUNDS_TESTS_DIR}
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release -DSCENESOUNDS_TESTS=ON
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${SCENESOUNDS_TESTS_DIR} --target scenesounds_tests
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${SCENESOUNDS_TESTS_DIR}/scenesounds_tests)
add_test(NAME ScenesoundsTest COMMAND ${SCENESOUNDS_TESTS_DIR}/scenesounds_tests)

# The sounds as the player loads them: resources of the program, decoded into DirectSound buffers
# by the engine's sound objects, with their formats, lengths and the loading steps they report.
add_executable(ContentSoundsTest ${PROJECT_SOURCE_DIR}/tools/scenesounds/tests/ContentSoundsTest.cpp
    ${PROJECT_SOURCE_DIR}/tools/scenesounds/tests/ContentSoundsTest.rc)
target_link_libraries(ContentSoundsTest PRIVATE Sound GTest::gtest_main)
target_compile_options(ContentSoundsTest PRIVATE $<$<COMPILE_LANGUAGE:RC>:-I${PROJECT_SOURCE_DIR}/resources>)
engine_embed_content(ContentSoundsTest)
add_test(NAME ContentSoundsTest COMMAND ContentSoundsTest WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
set_tests_properties(ContentSoundsTest PROPERTIES TIMEOUT 300)
