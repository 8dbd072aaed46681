# Checks that no test opens a shared fixture in place (cmake -DTESTS_DIR=<tests> -P
# isolation.cmake). Tests run side by side, and the program's reads lock the file
# they read while the player holds its file for as long as it plays: a fixture
# opened in place by one test makes a neighbour's read of it fail with "in use".
# So the path of tests/data reaches a test only through testutil.h, which copies
# a fixture into the test's own folder (CopyFixture, CopyFixtureTo) or hands over
# its bytes (FixtureBytes). The program's own data folder (data/, the genre
# tables, read and never locked) may be named directly.
if(NOT TESTS_DIR)
  message(FATAL_ERROR "TESTS_DIR is not set")
endif()

file(GLOB_RECURSE files RELATIVE ${TESTS_DIR} ${TESTS_DIR}/*.cpp ${TESTS_DIR}/*.h)
set(errors)
foreach(f ${files})
  if(f STREQUAL "common/testutil.h")
    continue()
  endif()
  file(STRINGS ${TESTS_DIR}/${f} lines)
  set(n 0)
  foreach(line IN LISTS lines)
    math(EXPR n "${n} + 1")
    string(REPLACE "MELVARIN_TEST_DATA \"/../../data" "" rest "${line}")
    if(rest MATCHES "MELVARIN_TEST_DATA|FixtureSource")
      list(APPEND errors "${f}:${n}: the fixtures' folder is named outside testutil.h; copy the fixture (CopyFixture) or take its bytes (FixtureBytes)")
    endif()
  endforeach()
endforeach()

if(errors)
  list(JOIN errors "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "no test opens a shared fixture in place")
