# The NDI runtime's configuration file.
set(OVREX_NDI_CONFIG_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ndi_config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ndi_config_json.cpp)
