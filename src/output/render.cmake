# Drawing on program pictures: painting primitives, fonts, captions, widgets, the offline slate.

# The built-in offline slate is carried inside the program, generated from the shipped picture
# (tools/offline-slate makes that picture).
set(OVREX_OFFLINE_SLATE_FILE ${PROJECT_SOURCE_DIR}/assets/offline-slate.png)
set(OVREX_EMBEDDED_SLATE ${CMAKE_CURRENT_BINARY_DIR}/embedded_offline_slate.cpp)
add_custom_command(
  OUTPUT ${OVREX_EMBEDDED_SLATE}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${OVREX_OFFLINE_SLATE_FILE} -DOUTPUT=${OVREX_EMBEDDED_SLATE}
          -DNAMESPACE=ovrex::output -DFUNCTION=builtin_offline_slate_png
          -P ${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake
  DEPENDS ${OVREX_OFFLINE_SLATE_FILE} ${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake
  COMMENT "Embedding the built-in offline slate")

# A copy of the text font next to the executables, for machines whose font directory lacks it.
set(OVREX_SYSTEM_TEXT_FONT /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
if(EXISTS ${OVREX_SYSTEM_TEXT_FONT})
  configure_file(${OVREX_SYSTEM_TEXT_FONT} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/assets/fonts/DejaVuSans.ttf COPYONLY)
endif()

set(OVREX_OUTPUT_RENDER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/blend_kernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/caption.cpp
  ${CMAKE_CURRENT_LIST_DIR}/font.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/offline_slate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widget_painter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widget_renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widget_signature.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widget_reuse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widget_style.cpp
  ${OVREX_EMBEDDED_SLATE})
# Label bars and meters are blended over every composed tile on every tick.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/blend_kernels.cpp PROPERTIES COMPILE_OPTIONS "-O3")
