# Routing outputs: names of this machine that forward other sources.
set(OVREX_NDI_ROUTER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/router.cpp)
