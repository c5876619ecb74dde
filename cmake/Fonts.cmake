# The bitmap fonts: tools/fontgen, a host program built with the host compiler through
# ExternalProject, renders them from DejaVu Sans with FreeType into ${FONT_DIR}.
# engine_embed(FONTS <targets>...) lets a program's .rc files include them (resources/Fonts.rc).
include(ExternalProject)

set(FONT_DIR ${PROJECT_BINARY_DIR}/fonts)
set(FONT_SOURCE /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
set(FONTGEN_DIR ${PROJECT_BINARY_DIR}/host-tools/fontgen)
set(FONTGEN ${FONTGEN_DIR}/fontgen)

if(NOT EXISTS ${FONT_SOURCE})
    message(FATAL_ERROR "${FONT_SOURCE} is missing: install fonts-dejavu-core (scripts/setup-machine.sh)")
endif()

ExternalProject_Add(fontgen_build
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/fontgen
    BINARY_DIR ${FONTGEN_DIR}
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    # The inner build is a no-op when nothing changed; without this edits of the tool go unseen.
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${FONTGEN})

# name:code page:line height in pixels:page size in pixels
set(FONT_LIST
    newfont.fnt:1252:43:512      # the interface font (languages en, de, fr)
    rusfont.fnt:1251:43:512      # the interface font for "ru"
    SmallFont.fnt:1252:12:256)   # the debug overlay's font, read as a loose file
set(FONT_FILES)
foreach(entry ${FONT_LIST})
    string(REPLACE ":" ";" font ${entry})
    list(GET font 0 name)
    list(GET font 1 code_page)
    list(GET font 2 line_height)
    list(GET font 3 page)
    add_custom_command(OUTPUT ${FONT_DIR}/${name}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${FONT_DIR}
        COMMAND ${FONTGEN} --font ${FONT_SOURCE} --codepage ${code_page}
                --line-height ${line_height} --page ${page} --out ${FONT_DIR}/${name}
        DEPENDS fontgen_build ${FONTGEN} ${FONT_SOURCE}
        COMMENT "Rendering the bitmap font ${name}"
        VERBATIM)
    list(APPEND FONT_FILES ${FONT_DIR}/${name})
endforeach()
add_custom_target(fonts ALL DEPENDS ${FONT_FILES})

engine_generated_data(FONTS fonts ${FONT_DIR} ${FONT_FILES})
