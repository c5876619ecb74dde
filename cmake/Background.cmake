# "Background.bmp", the key-coloured desktop picture of the wallpaper's desktop output, made at
# build time by tools/backgroundgen (a Windows program run through Wine).
# engine_place_background_picture(<targets>...) puts it beside each program.
set(BACKGROUND_PICTURE ${PROJECT_BINARY_DIR}/background/Background.bmp)
add_custom_command(OUTPUT ${BACKGROUND_PICTURE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/background
    COMMAND backgroundgen ${BACKGROUND_PICTURE}
    DEPENDS backgroundgen
    COMMENT "Making the wallpaper's key-coloured desktop picture"
    VERBATIM)
add_custom_target(background_picture DEPENDS ${BACKGROUND_PICTURE})

function(engine_place_background_picture)
    foreach(target ${ARGN})
        if(NOT TARGET ${target})
            message(FATAL_ERROR "engine_place_background_picture: no target ${target}")
        endif()
        add_dependencies(${target} background_picture)
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -E copy_if_different ${BACKGROUND_PICTURE}
                    $<TARGET_FILE_DIR:${target}>/Background.bmp
            VERBATIM)
    endforeach()
endfunction()
