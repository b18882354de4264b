# Every third-party library comes from Debian's packages (scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Boost 1.81 REQUIRED COMPONENTS json context)
find_package(GTest REQUIRED)
pkg_check_modules(MONGOC REQUIRED IMPORTED_TARGET libmongoc-1.0)
pkg_check_modules(BSON REQUIRED IMPORTED_TARGET libbson-1.0)
pkg_check_modules(NATS REQUIRED IMPORTED_TARGET libnats)
pkg_check_modules(HIREDIS REQUIRED IMPORTED_TARGET hiredis)
pkg_check_modules(YAMLCPP REQUIRED IMPORTED_TARGET yaml-cpp)
# The admin listener's metrics: the Prometheus data model and text format.
pkg_check_modules(PROMETHEUS REQUIRED IMPORTED_TARGET prometheus-cpp-core)

# Stack traces with function names and source lines: Boost.Stacktrace on top of GCC's
# libbacktrace (libgcc-12-dev, which g++ brings). Boost's addr2line back end passes run-time
# addresses of position-independent executables, which addr2line cannot resolve.
add_library(zarn_stacktrace INTERFACE)
target_compile_definitions(zarn_stacktrace INTERFACE BOOST_STACKTRACE_USE_BACKTRACE)
target_link_libraries(zarn_stacktrace INTERFACE backtrace ${CMAKE_DL_LIBS})

add_library(zarn_deps INTERFACE)
add_library(zarn::deps ALIAS zarn_deps)
target_link_libraries(zarn_deps INTERFACE
  Boost::headers Boost::json Boost::context OpenSSL::Crypto
  PkgConfig::MONGOC PkgConfig::BSON PkgConfig::NATS PkgConfig::HIREDIS PkgConfig::YAMLCPP
  zarn_stacktrace Threads::Threads)

# The allocator of the service's processes (zarn, the engine's test server, and the HTTP
# benchmark's server, which stands for zarn): jemalloc, whose per-thread caches cost the store
# calls' many small allocations less than glibc's heaps do. Sanitizer builds keep the
# sanitizer's own. src/malloc_conf.cpp says how it gives memory back.
option(ZARN_JEMALLOC "link the service's processes with jemalloc (OFF: glibc's allocator)" ON)
add_library(zarn_malloc INTERFACE)
if(ZARN_JEMALLOC AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  pkg_check_modules(JEMALLOC REQUIRED IMPORTED_TARGET jemalloc)
  target_sources(zarn_malloc INTERFACE ${CMAKE_CURRENT_LIST_DIR}/../src/malloc_conf.cpp)
  target_link_libraries(zarn_malloc INTERFACE PkgConfig::JEMALLOC)
endif()
