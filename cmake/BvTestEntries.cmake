# Run by CTest as it starts (each program's include file sets the variables below, then includes
# this): the CTest entries of one GoogleTest program. The program lists its cases
# (--gtest_list_tests, again only when it is newer than the list made last time), and:
#   - a case whose full name matches one of bv_apart_regexes (death tests, cases that cap, exit or
#     fork the process or leave state in it), or every case of a program with bv_apart ON, is an
#     entry of its own, named by the case ("Suite.Case");
#   - the other cases of a suite run together, at most bv_batch_cases to a process, as the entry
#     "<program>:Suite.*" (or "<program>:Suite.*#2", "#3"... for the next batches of a longer
#     suite; two programs may have suites of one name).
# Every entry names its cases one by one in its --gtest_filter, so the cases it runs are exactly
# those listed (scripts/tsancovers.sh reads them there). A failing entry's output names the failing
# case (GoogleTest's FAILED line; a crash follows the case's RUN line; a case that ends the process
# with exit or quick_exit fails its entry with a FAILED line of the test main naming it). Every entry has the
# program's TIMEOUT, so a hang is bounded as before. An entry's COST is its number of cases times
# bv_case_cost, so that with no times of an earlier run CTest starts the long ones first; its label
# is the program's name (ctest -L <program>).
# Variables: bv_exe, bv_name, bv_include (the file that set them), bv_list (the generated entries), bv_workdir, bv_apart, bv_apart_regexes,
# bv_batch_cases, bv_case_cost, bv_timeout, bv_properties (further properties, as set_tests_properties
# takes them, quoted).

if(NOT EXISTS "${bv_exe}")
  add_test("${bv_name}_NOT_BUILT" "${bv_exe}")
  return()
endif()
set(stale OFF)
foreach(made IN ITEMS "${bv_exe}" "${bv_include}" "${CMAKE_CURRENT_LIST_FILE}")
  if(NOT EXISTS "${bv_list}" OR "${made}" IS_NEWER_THAN "${bv_list}")
    set(stale ON)
  endif()
endforeach()
if(NOT stale)
  include("${bv_list}")
  return()
endif()

execute_process(COMMAND "${bv_exe}" --gtest_list_tests WORKING_DIRECTORY "${bv_workdir}" TIMEOUT 60
  OUTPUT_VARIABLE listed RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  # An entry that fails, showing why: every test of the program would be missing otherwise.
  add_test("${bv_name}_NOT_LISTED" "${bv_exe}" --gtest_list_tests)
  return()
endif()

# GoogleTest's names are letters, digits, '_' and '/'; what follows "#" (a parameter's or a type's
# printed value) is no part of them and may hold any character, so it goes first.
string(REGEX REPLACE "[ \t]*#[^\n]*" "" listed "${listed}")
string(REGEX REPLACE "[^A-Za-z0-9_/.\n ]" "" listed "${listed}")
string(REPLACE "\n" ";" lines "${listed}")

set(script "")
set(suite "")
set(batch "")
set(batchSize 0)
set(batchNumber 0)

# The entry of the cases gathered for the current suite.
macro(bv_flush_batch)
  if(batchSize GREATER 0)
    math(EXPR batchNumber "${batchNumber} + 1")
    set(entry "${bv_name}:${suite}.*")
    if(batchNumber GREATER 1)
      set(entry "${entry}#${batchNumber}")
    endif()
    bv_add_entry("${entry}" "${batch}" ${batchSize})
  endif()
  set(batch "")
  set(batchSize 0)
endmacro()

macro(bv_add_entry entry filter count)
  math(EXPR cost "${count} * ${bv_case_cost}")
  string(APPEND script "add_test([==[${entry}]==] [==[${bv_exe}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${entry}]==] PROPERTIES WORKING_DIRECTORY [==[${bv_workdir}]==] "
    "TIMEOUT ${bv_timeout} COST ${cost} LABELS ${bv_name} ${bv_properties})\n")
endmacro()

foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^ ")
    bv_flush_batch()
    string(REGEX REPLACE "\\.$" "" suite "${line}")
    set(batchNumber 0)
    continue()
  endif()
  string(STRIP "${line}" case)
  set(full "${suite}.${case}")
  if(full MATCHES "DISABLED_")
    continue()
  endif()
  set(apart ${bv_apart})
  foreach(regex IN LISTS bv_apart_regexes)
    if(full MATCHES "${regex}")
      set(apart ON)
    endif()
  endforeach()
  if(apart)
    bv_add_entry("${full}" "${full}" 1)
    continue()
  endif()
  if(batchSize EQUAL 0)
    set(batch "${full}")
  else()
    string(APPEND batch ":${full}")
  endif()
  math(EXPR batchSize "${batchSize} + 1")
  if(batchSize EQUAL bv_batch_cases)
    bv_flush_batch()
  endif()
endforeach()
bv_flush_batch()

file(WRITE "${bv_list}" "${script}")
include("${bv_list}")
