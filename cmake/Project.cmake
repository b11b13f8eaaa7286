# Shared build settings and the two helpers every folder uses:
#   bv_component(NAME DIRS <folders> [DEPS <targets>])            one static library a component
#   bv_tests(NAME DIRS <folders> [DEPS <targets>])                one GoogleTest executable a component
# (bench/ and fuzz/ define their own one-line helpers.)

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
# ISA-L (CRC-32) ships a pkg-config file only.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ISAL REQUIRED IMPORTED_TARGET libisal)

add_compile_options(-Wall -Wextra)
if(BV_WERROR)
  add_compile_options(-Werror)
endif()
# Every translation unit sees the hooks we install into Boost (see src/Platform/BoostHooks.h).
# Programs with a precompiled header get them through that header instead (it must come first).
set(BV_FORCE_INCLUDE "-include${PROJECT_SOURCE_DIR}/src/Platform/BoostHooks.h")
add_compile_options(${BV_FORCE_INCLUDE})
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
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz flavour needs clang (scripts/build.sh fuzz sets it)")
  endif()
  # Every library is instrumented for coverage; only the fuzz programs link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Test and benchmark programs of the checking flavours compile without optimisation: most of
# their build time is code generation, and the libraries they drive keep the build type's level.
set(BV_PROGRAM_OPT "" CACHE STRING "Extra compile flags for test and benchmark programs (e.g. -O0)")

# Headers most test programs include, compiled once per flavour; the Boost hooks come first.
set(BV_TEST_PCH
  ${PROJECT_SOURCE_DIR}/src/Platform/BoostHooks.h
  <gtest/gtest.h> <gmock/gmock.h>
  <atomic> <chrono> <condition_variable> <functional> <map> <memory> <mutex> <string> <thread> <vector>
  <QString> <QByteArray> <QStringList>)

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
  if(BV_UNITY)
    # A unity batch includes the sources like headers: gcc would then warn about every class of a
    # source file with a member of a type from its anonymous namespace.
    set_target_properties(${NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    target_compile_options(${NAME} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# Test programs start once for every CTest entry (a suite's cases, or a case of its own): linked as
# fixed-address executables, they have
# almost nothing for the loader to relocate (a position-independent test program with the
# sanitizers spends about half a second of every start on its million relative relocations).
function(bv_fast_start NAME)
  target_link_options(${NAME} PRIVATE -no-pie)
endfunction()

# The test headers' precompiled form, made once for every test program of a flavour (one per
# program took about 120 MB of disk each, most of a build folder). Its compile flags are the test
# programs' own; a program whose flags made it unusable fails to build (-Winvalid-pch, -Werror).
function(bv_test_pch)
  if(TARGET bv_test_pch)
    return()
  endif()
  set(src ${CMAKE_BINARY_DIR}/bv_test_pch.cpp)
  file(WRITE ${src} "// The test headers' precompiled form is made with this source.\n")
  add_library(bv_test_pch OBJECT ${src})
  target_include_directories(bv_test_pch PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(bv_test_pch PRIVATE GTest::gmock GTest::gtest Qt5::Core)
  get_target_property(options bv_test_pch COMPILE_OPTIONS)
  list(REMOVE_ITEM options ${BV_FORCE_INCLUDE})
  set_target_properties(bv_test_pch PROPERTIES COMPILE_OPTIONS "${options}")
  target_compile_options(bv_test_pch PRIVATE ${BV_PROGRAM_OPT} -Winvalid-pch)
  target_precompile_headers(bv_test_pch PRIVATE ${BV_TEST_PCH})
endfunction()

# Every flavour with tests builds every test program whole: the ThreadSanitizer flavour too, so a
# program that starts threads is never left out of it.
function(bv_tests NAME)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  bv_collect_sources(srcs ${ARG_DIRS})
  add_executable(${NAME} ${srcs})
  target_include_directories(${NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${NAME} PRIVATE ${ARG_DEPS} TestSupport GTest::gmock GTest::gtest)
  get_target_property(options ${NAME} COMPILE_OPTIONS)
  list(REMOVE_ITEM options ${BV_FORCE_INCLUDE})
  set_target_properties(${NAME} PROPERTIES COMPILE_OPTIONS "${options}")
  target_compile_options(${NAME} PRIVATE ${BV_PROGRAM_OPT})
  bv_test_pch()
  target_precompile_headers(${NAME} REUSE_FROM bv_test_pch)
  if(BV_UNITY)
    # Test sources in batches of 8 share one compile of the test headers and the templates they
    # instantiate (about half the time of a cold build of the tests). A batch is one source: two
    # test files of a program never give one name two meanings at file scope, anonymous namespace
    # included.
    set_target_properties(${NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_compile_options(${NAME} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  bv_fast_start(${NAME})
  bv_test_entries(${NAME})
endfunction()

# The cases of a test program that need a process of their own (regular expressions on the full
# name "Suite.Case"; tests/CMakeLists.txt adds to them): death tests fork, and GoogleTest runs
# them apart anyway.
set(BV_TESTS_APART DeathTest)
# BV_CASES_APART=ON puts every case of every program in a process of its own (to find a case that
# leans on what an earlier one left, or to time each case).
option(BV_CASES_APART "Every GoogleTest case in a CTest entry and process of its own" OFF)
# Other cases of a suite share a process, this many at most (a sanitized test program's start and
# exit take about 0.1 s of CPU, more than most cases take).
set(BV_TEST_BATCH_CASES 32)

# bv_test_entries(NAME): the CTest entries of the test program NAME, made from its list of cases
# each time CTest starts (cmake/BvTestEntries.cmake says how). The program's properties
# BV_CASES_APART (ON: every case an entry of its own) and BV_CASE_COST (a case's rough cost, for
# the order CTest starts entries in; default 1) are read when CTest starts too.
function(bv_test_entries NAME)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${NAME}_entries_include.cmake)
  set(apart "$<OR:$<BOOL:${BV_CASES_APART}>,$<BOOL:$<TARGET_PROPERTY:${NAME},BV_CASES_APART>>>")
  set(cost "$<IF:$<BOOL:$<TARGET_PROPERTY:${NAME},BV_CASE_COST>>,$<TARGET_PROPERTY:${NAME},BV_CASE_COST>,1>")
  file(GENERATE OUTPUT ${include} CONTENT
"set(bv_exe [==[$<TARGET_FILE:${NAME}>]==])
set(bv_name ${NAME})
set(bv_include [==[${include}]==])
set(bv_list [==[${CMAKE_CURRENT_BINARY_DIR}/${NAME}_entries.cmake]==])
set(bv_workdir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(bv_apart ${apart})
set(bv_apart_regexes [==[${BV_TESTS_APART}]==])
set(bv_batch_cases ${BV_TEST_BATCH_CASES})
set(bv_case_cost ${cost})
set(bv_timeout 300)
set(bv_properties [==[ENVIRONMENT [===[BV_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data]===]]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/BvTestEntries.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# The project's own static libraries that the given ones need, directly or through one another
# (their private dependencies too), the given ones first. Imported libraries are left out.
function(bv_static_closure OUT)
  set(seen)
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue lib)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
    if(NOT TARGET ${lib} OR lib IN_LIST seen)
      continue()
    endif()
    get_target_property(type ${lib} TYPE)
    get_target_property(imported ${lib} IMPORTED)
    if(imported OR NOT type STREQUAL "STATIC_LIBRARY")
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
    if(deps)
      list(APPEND queue ${deps})
    endif()
  endwhile()
  set(${OUT} ${seen} PARENT_SCOPE)
endfunction()

# The names a plug-in module exports: its C boundary and the few C++ names the host may call
# (exported self-tests, diagnostic lines, the build flag, the crasher's global), each mangled name
# with its readable form. Everything else of the module, our code and what the static libraries
# bring in (template instances, inline statics, platform stand-ins), stays local to it.
set(BV_PLUGIN_EXPORTS
  VirtualChannelEntry VChEntry VirtualChannelEntryEx VChEntryEx
  AppStart AppStartWithAsyncDest g_qtLogCatergoryAppStart g_debugModeNoConsole
  _Z13TestQtLogHookv                      # TestQtLogHook()
  _ZN3ESS21RunEssAssertElseTestsEv        # ESS::RunEssAssertElseTests()
  _ZN5Utils18StringCaseConvTestEv         # Utils::StringCaseConvTest()
  _ZN5Utils9SplitTestEv                   # Utils::SplitTest()
  _ZN5Utils12TestRawCrc32Ev               # Utils::TestRawCrc32()
  _ZN5Utils6Random4TestEv                 # Utils::Random::Test()
  _ZN5Utils11MutexedTestEv                # Utils::MutexedTest()
  _ZN5Utils11WeakRefTestEv                # Utils::WeakRefTest()
  _ZN5Utils12RunUnzipTestE7QString        # Utils::RunUnzipTest(QString)
  _ZN5Utils3Pfr12UsageExampleEv           # Utils::Pfr::UsageExample()
  _ZN5Utils20DtCaptureVisualCheckEv       # Utils::DtCaptureVisualCheck()
  _ZN5Utils13IniFileParser8UnitTestEv     # Utils::IniFileParser::UnitTest()
  _ZN5Utils10MetaConfig7RunTestEb         # Utils::MetaConfig::RunTest(bool)
  _ZN9VdiCommon3LogERKNSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEEES7_       # VdiCommon::Log(wstring, wstring)
  _ZN9VdiCommon8LogErrorERKNSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEEES7_  # VdiCommon::LogError(wstring, wstring)
  _ZN6VMware6Client18VMwareCorvaneBuildEv # VMware::Client::VMwareCorvaneBuild()
  _ZN22CrashReporterTestUtils17g_pDoubleOutOfMemE  # CrashReporterTestUtils::g_pDoubleOutOfMem
)

# bv_plugin_module(NAME SOURCES <files> [EXPORTS <names>]): the plug-in as a loadable module
# ("NAME.so") of the given sources and the plug-in's static libraries with every static library of
# the project they need. All of them are linked in whole, so the static registrations that live in
# them (entry modes, delayed initialisers, hooks) are all present; references inside the module
# bind to its own definitions (-Bsymbolic), whatever the host exports. Its dynamic table holds
# exactly BV_PLUGIN_EXPORTS and the given EXPORTS (test modules' hooks): a version script makes
# every other symbol local. (--exclude-libs would do the same for the archives, but it hides the
# exported names too, which live in the archives as well.) The code is compiled once, with default
# visibility, for the module and the test programs alike: programs need their symbols dynamic for
# the names in their stack traces (-rdynamic).
# The module is never unloaded (-z nodelete): its threads (log, timers, network) live until the
# process ends, so a host's dlclose must not unmap their code; a second load gets the same module,
# whose entry refuses a second start.
# Called once every library's dependencies are declared (the closure is taken then). Every module
# lands in BV_PLUGIN_DIR, the plug-in's folder, where the media module is found too.
set(BV_PLUGIN_DIR ${PROJECT_BINARY_DIR}/plugin)
function(bv_plugin_module NAME)
  cmake_parse_arguments(ARG "" "" "SOURCES;EXPORTS" ${ARGN})
  # The module's last load-time initialiser comes after its own sources; the libraries, linked
  # whole ahead of the objects, before them (see ModuleLoadEnd.cpp).
  add_library(${NAME} MODULE ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/src/VMware/Client/Halbern/ModuleLoadEnd.cpp)
  set_target_properties(${NAME} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${BV_PLUGIN_DIR})
  # Built with the module: the stand-in media module in the same folder.
  if(TARGET RuvirIzediz)
    add_dependencies(${NAME} RuvirIzediz)
  endif()
  bv_static_closure(libs VdiTests VMwareClient CrashReporterTestUtils EssSelfTest ShMemSelfTest)
  # The libraries for their usage requirements, and once more as whole archives (CMake's own
  # WHOLE_ARCHIVE feature refuses a library that also comes in as a plain dependency).
  target_link_libraries(${NAME} PRIVATE ${libs})
  set(archives)
  foreach(lib IN LISTS libs)
    list(APPEND archives "$<TARGET_FILE:${lib}>")
  endforeach()
  set(script "{\n  global:\n")
  foreach(name IN LISTS BV_PLUGIN_EXPORTS ARG_EXPORTS)
    string(APPEND script "    ${name};\n")
  endforeach()
  string(APPEND script "  local: *;\n};\n")
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.exports.map)
  file(GENERATE OUTPUT ${map} CONTENT "${script}")
  target_link_options(${NAME} PRIVATE "LINKER:--whole-archive" ${archives} "LINKER:--no-whole-archive"
    "LINKER:-Bsymbolic" "LINKER:--no-undefined" "LINKER:--version-script=${map}" "LINKER:-z,nodelete")
  set_target_properties(${NAME} PROPERTIES BV_WHOLE_ARCHIVES "${libs}" LINK_DEPENDS ${map})
endfunction()
