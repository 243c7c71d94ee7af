# The network side of the NDI layer: local-address monitor, discovery-server probe and scan.
set(OVREX_NDI_NETWORK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/discovery_probe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_address.cpp
  ${CMAKE_CURRENT_LIST_DIR}/network_monitor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/network_scan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_probe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/socket_address.cpp)
