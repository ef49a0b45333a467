# Every library here is a Debian package installed by scripts/setup.sh.
find_package(Boost 1.81.0 EXACT REQUIRED CONFIG COMPONENTS json program_options)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(EXPAT REQUIRED)
find_package(pugixml REQUIRED)
find_package(spdlog REQUIRED)
find_package(fmt REQUIRED)
find_package(LibArchive REQUIRED)
find_package(Threads REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(simdjson REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(INIH REQUIRED IMPORTED_TARGET inih)
pkg_check_modules(LIBYAML REQUIRED IMPORTED_TARGET yaml-0.1)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

add_library(kora_deps INTERFACE)
target_link_libraries(kora_deps INTERFACE
  Boost::json Boost::program_options CURL::libcurl OpenSSL::SSL OpenSSL::Crypto EXPAT::EXPAT
  pugixml::pugixml spdlog::spdlog fmt::fmt LibArchive::LibArchive PkgConfig::INIH Threads::Threads
  yaml-cpp PkgConfig::LIBYAML simdjson::simdjson)
target_compile_definitions(kora_deps INTERFACE SPDLOG_FMT_EXTERNAL)
add_library(kora::deps ALIAS kora_deps)

# The HTTPS server side (simulated host, list feed) is only for the simulator and the tests.
add_library(kora_httplib INTERFACE)
target_link_libraries(kora_httplib INTERFACE PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto)
add_library(kora::httplib ALIAS kora_httplib)
