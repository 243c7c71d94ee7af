# Every third-party package, found once here so that imported targets are visible everywhere.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 CONFIG REQUIRED)   # nlohmann_json::nlohmann_json
find_package(CLI11 2.1 CONFIG REQUIRED)            # CLI11::CLI11
find_package(SQLite3 REQUIRED)                     # SQLite::SQLite3
find_package(date 3.0 CONFIG REQUIRED)             # date::date-tz
find_package(Freetype REQUIRED)                    # Freetype::Freetype
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)  # PkgConfig::PORTAUDIO
# The sound libraries under PortAudio, whose own diagnostics the program turns off.
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)              # PkgConfig::ALSA
pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack)              # PkgConfig::JACK
find_package(Boost 1.74 REQUIRED)                  # Boost::headers (Beast and Asio, header-only)
find_package(libjpeg-turbo 2.1 CONFIG REQUIRED)    # libjpeg-turbo::turbojpeg
find_package(OpenSSL REQUIRED)                     # OpenSSL::Crypto (SHA-256 of the page's script)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)                  # PkgConfig::STB
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)              # PkgConfig::IMGUI (backends inside)
find_package(glfw3 3.3 REQUIRED)                   # glfw
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED)                      # OpenGL::GL
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)              # PkgConfig::CURL (update service)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)          # PkgConfig::SODIUM (update signatures)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)     # PkgConfig::LIBARCHIVE (update packages)

if(OVREX_BUILD_TESTS)
  find_package(GTest REQUIRED)                     # GTest::gtest, GTest::gtest_main, GTest::gmock
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)  # PkgConfig::HTTPLIB (HTTPS server in update tests)
  include(GoogleTest)
endif()
if(OVREX_BUILD_BENCH)
  find_package(benchmark REQUIRED)                 # benchmark::benchmark
endif()
