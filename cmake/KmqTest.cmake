# kmq_add_test(NAME name SOURCES ... LIBS ... [LABEL unit|widget|e2e] [GTEST] [THREADED])
# THREADED: the test's code runs threads of its own; it also carries the label "threaded",
# by which test.sh runs it under ThreadSanitizer.
# Builds a test executable and registers it with CTest. Every test runs with the
# offscreen Qt platform and its own temporary XDG folders, so registry-backed
# settings never touch the developer's own configuration.
find_package(GTest REQUIRED)

function(kmq_add_test)
  cmake_parse_arguments(T "GTEST;THREADED" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(T_THREADED)
    list(APPEND T_LABEL threaded)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS})
  if(T_GTEST)
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest GTest::gtest_main)
  endif()
  set(tmp ${CMAKE_BINARY_DIR}/testtmp/${T_NAME})
  add_test(NAME ${T_NAME} COMMAND ${CMAKE_COMMAND} -E env
    QT_QPA_PLATFORM=offscreen
    XDG_CONFIG_HOME=${tmp}/user XDG_CONFIG_DIRS=${tmp}/system
    KMQ_TEST_TMP=${tmp}
    KMQ_DEVSERVER=$<$<TARGET_EXISTS:morva-devserver>:$<TARGET_FILE:morva-devserver>>
    $<TARGET_FILE:${T_NAME}>)
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABEL}" TIMEOUT 300
    FIXTURES_REQUIRED kmq_tmp)
endfunction()

if(NOT TARGET kmq_tmp_setup)
  add_test(NAME kmq_tmp_setup COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/testtmp)
  set_tests_properties(kmq_tmp_setup PROPERTIES FIXTURES_SETUP kmq_tmp)
endif()
