# Routing outputs, and the once-per-process start of the NDI runtime that they ask for.
set(OVREX_NDI_ROUTER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ndi_init.cpp
  ${CMAKE_CURRENT_LIST_DIR}/router.cpp)
