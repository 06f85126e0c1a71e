# Helpers to register tests that need a desktop: each test runs inside
# tests/desktop/harness.sh, which gives it a private X server, openbox and a
# session bus, and stops them afterwards.
#
#   include(${CMAKE_SOURCE_DIR}/tests/desktop/desktop_test.cmake)
#   tavik_add_desktop_test(NAME name COMMAND command [args...] [SCREEN 1280x800x24] [NO_WM]
#                          [EXPECT regex...])
#       one ctest test running COMMAND (a target name may be used) in a desktop.
#   tavik_add_desktop_gtest(target [SCREEN ...] [NO_WM] [EXPECT regex...])
#       every GoogleTest case of target becomes a ctest test with a desktop of its own.
#
# A test fails when a program in it wrote a toolkit critical or warning, or an
# error line in its log, that the test does not name with EXPECT (extended
# regular expressions; see harness.sh).
#
# Desktop tests carry the label "desktop" (ctest -L desktop / -LE desktop).
# The fixture programs are the targets tavik_target_window and tavik_clip_owner.
include_guard(GLOBAL)

set(TAVIK_DESKTOP_HARNESS "${CMAKE_CURRENT_LIST_DIR}/harness.sh" CACHE INTERNAL "")

# The harness command line for a screen size (may be empty), a
# no-window-manager flag and the lines the test expects.
function(_tavik_desktop_launcher out screen no_wm expected)
  set(launcher "${TAVIK_DESKTOP_HARNESS}")
  if(screen)
    list(APPEND launcher --screen ${screen})
  endif()
  if(no_wm)
    list(APPEND launcher --no-wm)
  endif()
  foreach(line IN LISTS expected)
    list(APPEND launcher --expect ${line})
  endforeach()
  list(APPEND launcher --)
  set(${out} "${launcher}" PARENT_SCOPE)
endfunction()

function(tavik_add_desktop_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "NO_WM" "NAME;SCREEN;TIMEOUT" "COMMAND;EXPECT")
  _tavik_desktop_launcher(launcher "${arg_SCREEN}" "${arg_NO_WM}" "${arg_EXPECT}")
  list(GET arg_COMMAND 0 program)
  list(SUBLIST arg_COMMAND 1 -1 program_args)
  if(TARGET ${program})
    set(program "$<TARGET_FILE:${program}>")
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  add_test(NAME ${arg_NAME} COMMAND ${launcher} ${program} ${program_args})
  set_tests_properties(${arg_NAME} PROPERTIES LABELS desktop TIMEOUT ${arg_TIMEOUT})
endfunction()

function(tavik_add_desktop_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_WM" "SCREEN" "EXPECT")
  _tavik_desktop_launcher(launcher "${arg_SCREEN}" "${arg_NO_WM}" "${arg_EXPECT}")
  # Listing the cases needs no desktop; running each one does.
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${launcher})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS desktop TIMEOUT 300)
endfunction()
