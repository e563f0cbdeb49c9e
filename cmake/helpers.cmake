# Which tests a build defines: empty means every test; otherwise a list of labels, and only
# tests carrying one of them are built and registered (a ThreadSanitizer build, for example,
# needs only the tests that run threads: -DVENDORLIST_TEST_LABELS=threads).
set(VENDORLIST_TEST_LABELS "" CACHE STRING "Build only the tests with one of these labels (empty: all)")

# vendorlist_test(NAME SOURCES... LIBS ... [LABELS ...] [DEPENDS ...]): one GoogleTest
# executable registered with CTest. LABELS become CTest labels (threads: the test runs threads
# of its own or of the code under test); DEPENDS are targets that must be built first.
function(vendorlist_test name)
  if(NOT VENDORLIST_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;DEPENDS" ${ARGN})
  if(VENDORLIST_TEST_LABELS)
    set(wanted FALSE)
    foreach(label IN LISTS T_LABELS)
      if(label IN_LIST VENDORLIST_TEST_LABELS)
        set(wanted TRUE)
      endif()
    endforeach()
    if(NOT wanted)
      return()
    endif()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  if(T_LABELS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
