# The loading-screen logo (RCDATA 104) and the program icon (ICON 100), drawn at build time by
# tools/logogen with ImageMagick into ${LOGO_DIR}. engine_embed(LOGO <targets>...) lets a
# program's .rc files include them as "logo.jpg" and "icon.ico".
set(LOGO_DIR ${PROJECT_BINARY_DIR}/logo)
find_program(IMAGEMAGICK_CONVERT convert REQUIRED)
add_custom_command(OUTPUT ${LOGO_DIR}/logo.jpg ${LOGO_DIR}/icon.ico
    COMMAND ${CMAKE_COMMAND} -E make_directory ${LOGO_DIR}
    COMMAND ${PROJECT_SOURCE_DIR}/tools/logogen/make-logo.sh ${LOGO_DIR}/logo.jpg ${LOGO_DIR}/icon.ico
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/logogen/make-logo.sh
    COMMENT "Drawing the loading logo and the program icon"
    VERBATIM)
add_custom_target(logo ALL DEPENDS ${LOGO_DIR}/logo.jpg ${LOGO_DIR}/icon.ico)

engine_generated_data(LOGO logo ${LOGO_DIR} ${LOGO_DIR}/logo.jpg ${LOGO_DIR}/icon.ico)
