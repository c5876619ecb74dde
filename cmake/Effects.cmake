# The effect library (resources/effects: the effect descriptions and the Lua libraries they
# require). engine_embed_effects(<targets>...) compiles resources/Effects.rc into each program.
file(GLOB EFFECT_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/effects/*)
set(EFFECTS_RC ${PROJECT_SOURCE_DIR}/resources/Effects.rc)
set_property(SOURCE ${EFFECTS_RC} APPEND PROPERTY OBJECT_DEPENDS ${EFFECT_FILES})

function(engine_embed_effects)
    foreach(target ${ARGN})
        if(NOT TARGET ${target})
            message(FATAL_ERROR "engine_embed_effects: no target ${target}")
        endif()
        target_sources(${target} PRIVATE ${EFFECTS_RC})
        # The script names its files relative to the resources folder; windres does not report
        # them, so they are dependencies of the script in the target's directory too.
        target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:RC>:-I${PROJECT_SOURCE_DIR}/resources>)
        set_property(SOURCE ${EFFECTS_RC} TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS ${EFFECT_FILES})
    endforeach()
endfunction()
