# zvx_module(NAME [DEPS module...] [LIBS target...])
# One shared library per module folder: every .cpp of the folder (not its tests/) is a source.
# Its tests, every .cpp of NAME/tests/, form NAME_tests, labelled NAME in ctest.
function(zvx_module name)
  cmake_parse_arguments(M "" "" "DEPS;LIBS;TEST_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(zvx_${name} SHARED ${sources})
  set(deps)
  foreach(d ${M_DEPS})
    list(APPEND deps zvx_${d})
  endforeach()
  target_link_libraries(zvx_${name} PUBLIC ${deps} ${M_LIBS})
  set_property(GLOBAL APPEND PROPERTY ZVX_MODULES zvx_${name})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE zvx_${name} zvx_testmain ${M_TEST_LIBS})
    # The two variables go in two properties: a list would be split on its way to ctest.
    gtest_discover_tests(${name}_tests
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${name}
      ENVIRONMENT "ZVX_TEST_ROOT=${ZVX_ROOT}"
      ENVIRONMENT_MODIFICATION "ZVX_TEST_DATA=set:${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  endif()
endfunction()
