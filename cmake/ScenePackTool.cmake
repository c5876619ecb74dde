# tools/scenepack, the host program that checks, shows, compiles, merges and fills scene
# packs, built with the host compiler through ExternalProject. SCENEPACK_TOOL is its path,
# for build steps that make or check packs (add a dependency on scenepack_build).
include(ExternalProject)

set(SCENEPACK_TOOL_DIR ${PROJECT_BINARY_DIR}/host-tools/scenepack)
set(SCENEPACK_TOOL ${SCENEPACK_TOOL_DIR}/scenepack)

ExternalProject_Add(scenepack_build
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/scenepack
    BINARY_DIR ${SCENEPACK_TOOL_DIR}
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    # The inner build is a no-op when nothing changed; without this edits of the tool go unseen.
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${SCENEPACK_TOOL})
