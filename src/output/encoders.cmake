# The program-output encoders: the encoder interface, the NDI sender with its UYVY conversion,
# the DeckLink C interface and the DeckLink sender with its BGRA conversion.
set(OVREX_OUTPUT_ENCODER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/bgra_convert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decklink_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decklink_devices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decklink_output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decklink_sender.cpp
  ${CMAKE_CURRENT_LIST_DIR}/encoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ndi_sender.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uyvy_convert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uyvy_kernels_x86.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wrapped_video_buffer.cpp)
# The conversions run once per output frame on full-HD pictures.
set_source_files_properties(
  ${CMAKE_CURRENT_LIST_DIR}/bgra_convert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uyvy_convert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uyvy_kernels_x86.cpp
  PROPERTIES COMPILE_OPTIONS "-O3")
