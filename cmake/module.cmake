# zvx_module(NAME [ROOMS] [DEPS module...] [LIBS target...])
# One shared library per module folder: every .cpp of the folder (not its tests/) is a source;
# with ROOMS those of its sub-folders too (a big module's topics).
# Its tests, every .cpp of NAME/tests/, form NAME_tests, labelled NAME in ctest.
function(zvx_module name)
  cmake_parse_arguments(M "ROOMS" "" "DEPS;LIBS;TEST_LIBS" ${ARGN})
  if(M_ROOMS)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "/tests/")
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(zvx_${name} SHARED ${sources})
  set(deps)
  foreach(d ${M_DEPS})
    list(APPEND deps zvx_${d})
  endforeach()
  target_link_libraries(zvx_${name} PUBLIC ${deps} ${M_LIBS})
  set_property(GLOBAL APPEND PROPERTY ZVX_MODULES zvx_${name})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests)
    if(ZVX_UNITY_TESTS)
      zvx_unity_sources(tests ${name} ${tests})
    endif()
    add_executable(${name}_tests ${tests})
    # Test code needs line tables for its failures and traces, not full debug information,
    # nor the libraries' optimisation: it compiles in a third of the time.
    target_compile_options(${name}_tests PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1> $<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
    if(ZVX_UNITY_TESTS)
      # A batch includes its files, so GCC takes their file-scope fixtures for a header's.
      target_compile_options(${name}_tests PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
    target_link_libraries(${name}_tests PRIVATE zvx_${name} zvx_testmain ${M_TEST_LIBS})
    # The two variables go in two properties: a list would be split on its way to ctest.
    gtest_discover_tests(${name}_tests
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${name}
      ENVIRONMENT "ZVX_TEST_ROOT=${ZVX_ROOT}"
      ENVIRONMENT_MODIFICATION "ZVX_TEST_DATA=set:${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  endif()
endfunction()

# zvx_unity_sources(OUT MODULE FILES...): the files in batches, each batch one source that
# includes them by their path below the tree, so the batch reads the same from any clone
# (the compiler cache hits it there too). cmake/unity-alone.txt lists the files that must stay alone (names that clash with another
# file's).
function(zvx_unity_sources out module)
  set(batch_size 8)
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/unity-alone.txt listed REGEX "^[^#]")
  set(alone)
  set(batches)
  set(current)
  set(count 0)
  set(index 0)
  foreach(f ${ARGN})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${f})
    if(rel IN_LIST listed)
      list(APPEND alone ${f})
      continue()
    endif()
    string(APPEND current "#include \"${rel}\"\n")
    math(EXPR count "${count} + 1")
    if(count EQUAL batch_size)
      list(APPEND batches "${current}")
      set(current "")
      set(count 0)
    endif()
  endforeach()
  if(count GREATER 0)
    list(APPEND batches "${current}")
  endif()
  set(made)
  foreach(b IN LISTS batches)
    set(path ${CMAKE_CURRENT_BINARY_DIR}/unity/${module}_tests_${index}.cpp)
    file(CONFIGURE OUTPUT ${path} CONTENT "${b}" @ONLY)
    list(APPEND made ${path})
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} ${made} ${alone} PARENT_SCOPE)
endfunction()

# zvx_plugin(NAME EXPORT symbol SOURCES file... [DEPS module...] [DEFINE definition...]
#            [OUTPUT_DIR dir])
# A tool or plug-in as "NAME.vap": its sources compiled again for the library (DEFINE carries a
# plug-in build's differences), hidden visibility and a version script leaving EXPORT its one
# dynamic symbol, the modules linked by name (so their base records are the program's), no
# start-up entry. OUTPUT_DIR defaults to the installation's Plugins folder.
function(zvx_plugin name)
  cmake_parse_arguments(P "" "EXPORT;OUTPUT_DIR" "SOURCES;DEPS;DEFINE" ${ARGN})
  if(NOT P_OUTPUT_DIR)
    set(P_OUTPUT_DIR ${ZVX_ROOT}/Plugins)
  endif()
  set(target plugin_${name})
  add_library(${target} MODULE ${P_SOURCES})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  file(WRITE ${script} "{\n  global: ${P_EXPORT};\n  local: *;\n};\n")
  set(deps)
  foreach(d ${P_DEPS})
    list(APPEND deps zvx_${d})
  endforeach()
  target_link_libraries(${target} PRIVATE ${deps})
  if(P_DEFINE)
    target_compile_definitions(${target} PRIVATE ${P_DEFINE})
  endif()
  file(RELATIVE_PATH libs ${P_OUTPUT_DIR} ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".vap" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${P_OUTPUT_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "\$ORIGIN/${libs}" LINK_DEPENDS ${script})
  # Only the libraries the plug-in itself calls become its needs.
  target_link_options(${target} PRIVATE "-Wl,--version-script=${script}" -Wl,--as-needed)
  set_property(GLOBAL APPEND PROPERTY ZVX_PLUGINS ${target})
endfunction()
