# The receive side of the NDI layer: start-up, discovery, shared receivers with their capture
# threads, frame conversion, the media engine and PTZ commands.
set(OVREX_NDI_RECEIVE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/capture_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_buffer_pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/finder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_convert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ndi_init.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ndi_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/processed_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ptz.cpp
  ${CMAKE_CURRENT_LIST_DIR}/receive_budget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/receiver.cpp)
# The conversion runs once per received frame: let the compiler do its best on these loops.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/frame_convert.cpp PROPERTIES COMPILE_OPTIONS "-O3")
