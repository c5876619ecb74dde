# The scene's sounds and music: their cache build and how programs carry them.
# scripts/build-sounds.sh makes them once per input into their own cache folder (tools/scenesounds),
# from the source members the content build fetched; ${CONTENT_SOUNDS_DIR} holds a link to each
# of its files.
# resources/Content.rc names them as RT_RCDATA resources named after the files, the music as number
# 200; engine_embed_content carries them too.
set(CONTENT_SOUNDS_DIR ${PROJECT_BINARY_DIR}/content-sounds)
set(CONTENT_SOUND_NAMES
    torvane_ambience guitar_1 lute_1 lute_2 lute_4 shore surf squeaks seagulls_2 wind
    horse_1_1 horse_1_2 horse_1_3 horse_1_4 horse_1_5 horse_1_6 horse_1_7 horse_1_8 horse_1_9
    donkey_1_1 donkey_1_2 donkey_1_3 donkey_1_4 donkey_1_5 donkey_1_6 donkey_1_7
    horse_3 horse_6 donkey_2 donkey_3
    orlenne_3)
set(CONTENT_SOUND_FILES)
foreach(name ${CONTENT_SOUND_NAMES})
    list(APPEND CONTENT_SOUND_FILES ${CONTENT_SOUNDS_DIR}/${name}.ogg)
endforeach()
add_custom_target(content_sounds ALL
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-sounds.sh --link ${CONTENT_SOUNDS_DIR}
    BYPRODUCTS ${CONTENT_SOUND_FILES} ${CONTENT_SOUNDS_DIR}/sounds.info
    COMMENT "Scene sounds (cached)"
    VERBATIM USES_TERMINAL)

function(engine_embed_content_sounds target)
    add_dependencies(${target} content_sounds)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:RC>:-I${CONTENT_SOUNDS_DIR}>)
    get_target_property(sources ${target} SOURCES)
    foreach(source ${sources})
        if(source MATCHES "\\.rc$")
            set_property(SOURCE ${source} TARGET_DIRECTORY ${target} APPEND PROPERTY
                OBJECT_DEPENDS ${CONTENT_SOUND_FILES})
        endif()
    endforeach()
endfunction()
