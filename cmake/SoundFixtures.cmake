# The sounds of the tests, made at build time by tools/soundgen (a Windows program run through
# Wine): wave files written directly and Ogg Vorbis through libvorbisenc. Nothing of it is
# checked in. engine_embed_sound_fixtures(<targets>...) adds them to a program as type-10
# resources named by their file names.
set(SOUND_FIXTURE_DIR ${PROJECT_BINARY_DIR}/sound-fixtures)
set(SOUND_FIXTURES
    mono22050.wav      # PCM, mono, 16 bit, 22050 Hz, 30000 bytes of data
    stereo44100.wav    # PCM, stereo, 16 bit, 44100 Hz, 105840 bytes (two fill steps)
    shortfmt.wav       # a "fmt " chunk of 14 bytes
    extensible.wav     # WAVE_FORMAT_EXTENSIBLE with 22 extra format bytes
    truncated.wav      # a "data" chunk that announces more bytes than the file has
    mono22050.ogg      # Ogg Vorbis, mono, 22050 Hz, 22050 sample frames
    stereo44100.ogg    # Ogg Vorbis, stereo, 44100 Hz, 66150 sample frames
    short44100.ogg     # Ogg Vorbis, stereo, 44100 Hz, 4410 sample frames
    mono11025.ogg      # Ogg Vorbis, mono, 11025 Hz, 11025 sample frames
    mono8000.ogg       # Ogg Vorbis, mono, 8000 Hz, 4000 sample frames
    empty.ogg)         # 0 bytes
set(SOUND_FIXTURE_FILES)
set(SOUND_FIXTURE_RC "// The test sounds of tools/soundgen, as type-10 resources named by their file names.\n")
foreach(name ${SOUND_FIXTURES})
    list(APPEND SOUND_FIXTURE_FILES ${SOUND_FIXTURE_DIR}/${name})
    string(APPEND SOUND_FIXTURE_RC "${name} RCDATA \"${SOUND_FIXTURE_DIR}/${name}\"\n")
endforeach()
# A numbered sound too, as the built-in music track is.
string(APPEND SOUND_FIXTURE_RC "200 RCDATA \"${SOUND_FIXTURE_DIR}/mono22050.ogg\"\n")
file(CONFIGURE OUTPUT ${SOUND_FIXTURE_DIR}/SoundFixtures.rc CONTENT "${SOUND_FIXTURE_RC}")

add_custom_command(OUTPUT ${SOUND_FIXTURE_FILES}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SOUND_FIXTURE_DIR}
    COMMAND soundgen ${SOUND_FIXTURE_DIR}
    DEPENDS soundgen
    COMMENT "Making the test sounds"
    VERBATIM)
add_custom_target(sound_fixtures DEPENDS ${SOUND_FIXTURE_FILES})

function(engine_embed_sound_fixtures)
    foreach(target ${ARGN})
        if(NOT TARGET ${target})
            message(FATAL_ERROR "engine_embed_sound_fixtures: no target ${target}")
        endif()
        add_dependencies(${target} sound_fixtures)
        target_sources(${target} PRIVATE ${SOUND_FIXTURE_DIR}/SoundFixtures.rc)
        set_property(SOURCE ${SOUND_FIXTURE_DIR}/SoundFixtures.rc TARGET_DIRECTORY ${target} APPEND PROPERTY
            OBJECT_DEPENDS ${SOUND_FIXTURE_FILES})
    endforeach()
endfunction()
