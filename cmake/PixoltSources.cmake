# Source collection: every folder's .cpp files form a library; the *_test.cpp files beside
# them form that folder's test program.

# pixolt_collect_sources(<out-var> <dir>...) : non-test sources below the dirs.
function(pixolt_collect_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp")
    foreach(f IN LISTS found)
      if(NOT f MATCHES "_test\\.cpp$" AND NOT f MATCHES "_fuzz\\.cpp$" AND NOT f MATCHES "_main\\.cpp$")
        list(APPEND result ${f})
      endif()
    endforeach()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# pixolt_discover_tests(<target> <label> [<discovery timeout>]) : the target's GoogleTest cases
# as CTest tests labelled <label>. Cases that read the shared photographs have "Dataset" in
# their name and carry the label "dataset" instead (one label: a list does not survive the
# discovery script). GUI cases keep "gui" whatever they read: they need the X server.
function(pixolt_discover_tests target label)
  set(timeout 120)
  if(ARGC GREATER 2)
    set(timeout ${ARGV2})
  endif()
  if(label STREQUAL "gui")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT ${timeout}
      PROPERTIES ENVIRONMENT "PIXOLT_SHARED_DIR=${PIXOLT_SHARED_DIR}" LABELS gui)
    return()
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT ${timeout} TEST_FILTER "-*Dataset*"
    PROPERTIES ENVIRONMENT "PIXOLT_SHARED_DIR=${PIXOLT_SHARED_DIR}" LABELS "${label}")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT ${timeout} TEST_FILTER "*Dataset*"
    PROPERTIES ENVIRONMENT "PIXOLT_SHARED_DIR=${PIXOLT_SHARED_DIR}" LABELS dataset)
endfunction()

# pixolt_add_module(<name> DIRS <dir>... [DEPS <target>...] [PRIVATE_DEPS <target>...])
# DEPS are libraries the module's headers use (PUBLIC), PRIVATE_DEPS those only its sources use.
# A static library pixolt_<name> of the folder's sources and, when *_test.cpp files exist,
# its test program pixolt_<name>_tests. Modules stay small so that a change in one folder
# rebuilds and retests only what needs it.
function(pixolt_add_module name)
  cmake_parse_arguments(M "" "" "DIRS;DEPS;PRIVATE_DEPS" ${ARGN})
  set(sources)
  set(tests)
  set(fuzzers)
  foreach(dir IN LISTS M_DIRS)
    file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp")
    foreach(f IN LISTS found)
      if(f MATCHES "_test\\.cpp$")
        list(APPEND tests ${f})
      elseif(f MATCHES "_fuzz\\.cpp$")
        list(APPEND fuzzers ${f})
      elseif(NOT f MATCHES "_main\\.cpp$")
        list(APPEND sources ${f})
      endif()
    endforeach()
  endforeach()
  set(lib pixolt_${name})
  if(NOT sources)
    # A folder that has no code yet still gives a library, so that links stay uniform.
    set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/${lib}_empty.cpp)
    file(WRITE ${placeholder} "// empty module\n")
    set(sources ${placeholder})
  endif()
  add_library(${lib} STATIC ${sources})
  target_link_libraries(${lib} PUBLIC pixolt_base ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  set_property(GLOBAL APPEND PROPERTY PIXOLT_MODULES ${lib})
  if(PIXOLT_BUILD_TESTS AND tests)
    add_executable(${lib}_tests ${tests})
    # The module itself first: modules added after pixolt_core (the command line) are not in it.
    target_link_libraries(${lib}_tests PRIVATE ${lib} pixolt_core pixolt_testsupport GTest::gtest GTest::gmock)
    vtk_module_autoinit(TARGETS ${lib}_tests MODULES ${VTK_LIBRARIES})
    pixolt_discover_tests(${lib}_tests ${name})
  endif()
  # Every reader of outside input has a libFuzzer target (*_fuzz.cpp). The test suite runs it
  # through a deterministic mutation driver; -DPIXOLT_LIBFUZZER=ON (clang) builds real fuzzers.
  if(PIXOLT_BUILD_TESTS)
    foreach(f IN LISTS fuzzers)
      get_filename_component(fname ${f} NAME_WE)
      set(exe ${lib}_${fname})
      if(PIXOLT_LIBFUZZER)
        add_executable(${exe} ${f})
        target_compile_options(${exe} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_options(${exe} PRIVATE -fsanitize=fuzzer,address,undefined)
      else()
        add_executable(${exe} ${f} ${PROJECT_SOURCE_DIR}/tests/testing/fuzz_driver.cpp)
        add_test(NAME fuzz.${fname} COMMAND ${exe} 20000 20 ${PROJECT_SOURCE_DIR}/tests/fuzz-corpus/${fname})
        set_tests_properties(fuzz.${fname} PROPERTIES LABELS fuzz TIMEOUT 120)
      endif()
      # Only the module and what it links: the clang fuzz build then compiles a few modules, not
      # the whole core.
      target_link_libraries(${exe} PRIVATE ${lib})
      vtk_module_autoinit(TARGETS ${exe} MODULES ${VTK_LIBRARIES})
    endforeach()
  endif()
endfunction()
