# Imported targets for the cross-built third-party libraries.
if(NOT DEPS_PREFIX)
    message(FATAL_ERROR "DEPS_PREFIX is not set: configure through scripts/build.sh")
endif()
set(HEADERS_DIR ${DEPS_PREFIX}/headers)
list(APPEND CMAKE_PREFIX_PATH ${DEPS_PREFIX})

find_package(GTest CONFIG REQUIRED)
find_package(protobuf CONFIG REQUIRED)
find_package(pugixml CONFIG REQUIRED)
find_package(Vorbis CONFIG REQUIRED)

find_program(HOST_PROTOC protoc REQUIRED)
if(NOT TARGET protobuf::protoc)
    add_executable(protobuf::protoc IMPORTED)
    set_property(TARGET protobuf::protoc PROPERTY IMPORTED_LOCATION ${HOST_PROTOC})
endif()

# Boost and nlohmann-json: a folder that holds only their two header trees.
add_library(deps_headers INTERFACE)
target_include_directories(deps_headers SYSTEM INTERFACE ${HEADERS_DIR})

add_library(deps_luajit STATIC IMPORTED)
set_target_properties(deps_luajit PROPERTIES IMPORTED_LOCATION ${DEPS_PREFIX}/lib/libluajit-5.1.a
    INTERFACE_INCLUDE_DIRECTORIES ${DEPS_PREFIX}/include/luajit-2.1)
add_library(deps_lua51 STATIC IMPORTED)
set_target_properties(deps_lua51 PROPERTIES IMPORTED_LOCATION ${DEPS_PREFIX}/lib/liblua5.1.a
    INTERFACE_INCLUDE_DIRECTORIES ${DEPS_PREFIX}/include/lua5.1)
add_library(deps_luabind STATIC IMPORTED)
set_target_properties(deps_luabind PROPERTIES IMPORTED_LOCATION ${DEPS_PREFIX}/lib/libluabind.a
    INTERFACE_INCLUDE_DIRECTORIES ${DEPS_PREFIX}/include
    INTERFACE_COMPILE_DEFINITIONS LUABIND_USE_CXX11
    INTERFACE_LINK_LIBRARIES deps_headers)
add_library(deps_tinyxml STATIC IMPORTED)
set_target_properties(deps_tinyxml PROPERTIES IMPORTED_LOCATION ${DEPS_PREFIX}/lib/libtinyxml.a
    INTERFACE_INCLUDE_DIRECTORIES ${DEPS_PREFIX}/include
    INTERFACE_COMPILE_DEFINITIONS TIXML_USE_STL)
add_library(deps_curl STATIC IMPORTED)
set_target_properties(deps_curl PROPERTIES IMPORTED_LOCATION ${DEPS_PREFIX}/lib/libcurl.a
    INTERFACE_INCLUDE_DIRECTORIES ${DEPS_PREFIX}/include
    INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
    INTERFACE_LINK_LIBRARIES "ws2_32;bcrypt;advapi32;crypt32")
# PCRE2, 8-bit, without the JIT: the matcher of regular expressions over outside text.
add_library(deps_pcre2 STATIC IMPORTED)
set_target_properties(deps_pcre2 PROPERTIES IMPORTED_LOCATION ${DEPS_PREFIX}/lib/libpcre2-8.a
    INTERFACE_INCLUDE_DIRECTORIES ${DEPS_PREFIX}/include
    INTERFACE_COMPILE_DEFINITIONS "PCRE2_STATIC;PCRE2_CODE_UNIT_WIDTH=8")
