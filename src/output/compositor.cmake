# The program output's heart: the output bridge with its audio mixer, and the compositor thread
# that composes each launchpad's picture and feeds the encoders.
set(OVREX_OUTPUT_COMPOSITOR_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/audio_mixer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compositor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compositor_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compositor_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_blit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_bridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_preview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tile_overlays.cpp)
# Composition runs once per output frame on full-HD canvases.
set_source_files_properties(
  ${CMAKE_CURRENT_LIST_DIR}/frame_blit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tile_overlays.cpp
  PROPERTIES COMPILE_OPTIONS "-O3")
