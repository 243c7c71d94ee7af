# ovrex_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...]): one static library per folder.
# Its include folder exposes only its own headers ("<folder>/x.h"): a library sees another's
# headers only by linking it. DEPS are linked PUBLIC (its headers need them); PRIVATE_DEPS are
# used by its sources only.
function(ovrex_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(include_root ${CMAKE_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${include_root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${include_root}/${folder} SYMBOLIC)
  target_include_directories(${name} PUBLIC ${include_root})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# ovrex_test(NAME SOURCES ... [DEPS ...] [TEST_PREFIX prefix]): a GoogleTest program registered
# with CTest. TEST_PREFIX tells apart the tests of a program built again from the same sources.
# Every test program starts with an empty update endpoint list (tests/support/no_update_endpoints.cpp).
function(ovrex_test name)
  cmake_parse_arguments(ARG "" "TEST_PREFIX" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/no_update_endpoints.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} ovrex_test_support GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 300 TEST_PREFIX "${ARG_TEST_PREFIX}" PROPERTIES TIMEOUT 300)
endfunction()

# ovrex_test_on_ndi_runtime_library(NAME SOURCES ... [DEPS ...]): the test program built again to
# run on the loopback runtime built as the NDI runtime library (libndi.so.6 in a folder of its
# own), reached through the runtime loader as an installed runtime would be; so are the helper
# programs it starts. Its tests are named "OnNdiRuntimeLibrary.<suite>.<test>".
function(ovrex_test_on_ndi_runtime_library name)
  ovrex_test(${name} ${ARGN} TEST_PREFIX "OnNdiRuntimeLibrary.")
  target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/on_ndi_runtime_library.cpp)
  target_link_libraries(${name} PRIVATE ndi_runtime)
  target_compile_definitions(${name} PRIVATE
    OVREX_NDI_RUNTIME_LIBRARY_DIR="$<TARGET_FILE_DIR:ndi_loopback_runtime>")
  add_dependencies(${name} ndi_loopback_runtime)
endfunction()
