# cmake -DPROBE=<TestMainProbe> -P TestMainCheck.cmake: a run of several cases fails when one of
# them ends the process with status 0 (exit, quick_exit), naming it, and the cases after it do not
# run; a death test whose child ends with status 0 does not fail its run.

# Runs the probe on 'cases' (':'-separated); 'status' the status it must end with, 'lines' regular
# expressions its output must match, 'absent' one it must not (no brackets in them: a list's
# items may not hold an unmatched one).
function(bv_probe cases status lines absent)
  execute_process(COMMAND "${PROBE}" "--gtest_filter=${cases}" RESULT_VARIABLE got OUTPUT_VARIABLE out
    ERROR_VARIABLE out TIMEOUT 60)
  message("-- ${cases}: status ${got}")
  if(NOT got STREQUAL status)
    message(FATAL_ERROR "${cases}: status ${got}, expected ${status}:\n${out}")
  endif()
  foreach(line IN LISTS lines)
    if(NOT out MATCHES "${line}")
      message(FATAL_ERROR "${cases}: no line matches '${line}':\n${out}")
    endif()
  endforeach()
  if(NOT absent STREQUAL "" AND out MATCHES "${absent}")
    message(FATAL_ERROR "${cases}: a line matches '${absent}':\n${out}")
  endif()
endfunction()

set(last "RUN      . TestMainProbe\\.Last")
bv_probe("TestMainProbe.Passes:TestMainProbe.Exits:TestMainProbe.Last" 1
  "OK . TestMainProbe\\.Passes;FAILED  . TestMainProbe\\.Exits: the test program ended inside it" "${last}")
bv_probe("TestMainProbe.Passes:TestMainProbe.QuickExits:TestMainProbe.Last" 1
  "FAILED  . TestMainProbe\\.QuickExits: the test program ended inside it" "${last}")
bv_probe("TestMainProbe.Passes:TestMainProbe.ChildExits:TestMainProbe.Last" 0
  "OK . TestMainProbe\\.ChildExits;OK . TestMainProbe\\.Last" "ended inside")
