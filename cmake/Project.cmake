# Shared build settings and the helpers every folder uses:
#   bv_component(NAME DIRS <folders> [DEPS <targets>])  one static library a component
#   bv_tests(NAME DIRS <folders> [DEPS <targets>])      one GoogleTest executable a component
#   bv_fuzzer(NAME [DEPS <targets>])                    fuzz/<NAME>Fuzzer.cpp as libFuzzer target

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

find_package(Qt5 5.15 REQUIRED COMPONENTS Core Network)
find_package(Boost 1.74 REQUIRED COMPONENTS filesystem thread system regex iostreams date_time)
find_package(fmt REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(msgpack REQUIRED)  # target msgpackc-cxx, header only

add_compile_options(-Wall -Wextra)
# Every translation unit sees the hooks we install into Boost (see src/Platform/BoostHooks.h).
add_compile_options(-include ${PROJECT_SOURCE_DIR}/src/Platform/BoostHooks.h)
add_compile_definitions(BOOST_ENABLE_ASSERT_HANDLER QT_NO_KEYWORDS BOOST_BIND_GLOBAL_PLACEHOLDERS)
# Symbol names in stack traces.
add_link_options(-rdynamic)

if(BV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(BV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(BV_FUZZ)
  # Everything is instrumented for libFuzzer's coverage and checked by the sanitizers.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

function(bv_collect_sources OUT)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND files ${found})
  endforeach()
  set(${OUT} ${files} PARENT_SCOPE)
endfunction()

function(bv_component NAME)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  bv_collect_sources(srcs ${ARG_DIRS})
  add_library(${NAME} STATIC ${srcs})
  target_include_directories(${NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${NAME} PUBLIC ${ARG_DEPS})
endfunction()

function(bv_tests NAME)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  bv_collect_sources(srcs ${ARG_DIRS})
  if(NOT srcs)
    return()
  endif()
  add_executable(${NAME} ${srcs})
  target_include_directories(${NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${NAME} PRIVATE ${ARG_DEPS} TestSupport GTest::gmock GTest::gtest)
  gtest_discover_tests(${NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "BV_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
endfunction()

function(bv_fuzzer NAME)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(fuzz_${NAME} ${CMAKE_CURRENT_SOURCE_DIR}/${NAME}Fuzzer.cpp)
  target_link_libraries(fuzz_${NAME} PRIVATE ${ARG_DEPS})
  target_link_options(fuzz_${NAME} PRIVATE -fsanitize=fuzzer)
  # "fuzzers" builds them all (and only what they need).
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers fuzz_${NAME})
endfunction()

# bv_plugin_module(NAME SOURCES <files>): the plug-in as a loadable module ("NAME.so") of the given
# sources and the plug-in's static libraries. The libraries are linked in whole, so the static
# registrations that live in them (entry modes, delayed initialisers, hooks) are all present;
# references inside the module bind to its own definitions (-Bsymbolic), whatever the host exports.
function(bv_plugin_module NAME)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  add_library(${NAME} MODULE ${ARG_SOURCES})
  set_target_properties(${NAME} PROPERTIES PREFIX "")
  set(libs VdiTests VMwareClient VdiCommon QuorelAppSetup Brand AppUtils BvLogV2 AppUtilsBase iCore BvMeta Utils ESS)
  # The libraries for their usage requirements, and once more as whole archives (CMake's own
  # WHOLE_ARCHIVE feature refuses a library that also comes in as a plain dependency).
  target_link_libraries(${NAME} PRIVATE ${libs})
  set(archives)
  foreach(lib IN LISTS libs)
    list(APPEND archives "$<TARGET_FILE:${lib}>")
  endforeach()
  target_link_options(${NAME} PRIVATE "LINKER:--whole-archive" ${archives} "LINKER:--no-whole-archive"
    "LINKER:-Bsymbolic" "LINKER:--no-undefined")
endfunction()
