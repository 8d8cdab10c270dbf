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


# pixolt_add_module(<name> DIRS <dir>... [DEPS <target>...])
# A static library pixolt_<name> of the folder's sources and, when *_test.cpp files exist,
# its test program pixolt_<name>_tests. Modules stay small so that a change in one folder
# rebuilds and retests only what needs it.
function(pixolt_add_module name)
  cmake_parse_arguments(M "" "" "DIRS;DEPS" ${ARGN})
  set(sources)
  set(tests)
  foreach(dir IN LISTS M_DIRS)
    file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp")
    foreach(f IN LISTS found)
      if(f MATCHES "_test\\.cpp$")
        list(APPEND tests ${f})
      elseif(NOT f MATCHES "_fuzz\\.cpp$" AND NOT f MATCHES "_main\\.cpp$")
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
  target_link_libraries(${lib} PUBLIC pixolt_base ${M_DEPS})
  target_compile_options(${lib} PRIVATE -Wall -Wextra)
  set_property(GLOBAL APPEND PROPERTY PIXOLT_MODULES ${lib})
  if(PIXOLT_BUILD_TESTS AND tests)
    add_executable(${lib}_tests ${tests})
    target_link_libraries(${lib}_tests PRIVATE pixolt_core pixolt_testsupport GTest::gtest GTest::gmock)
    vtk_module_autoinit(TARGETS ${lib}_tests MODULES ${VTK_LIBRARIES})
    gtest_discover_tests(${lib}_tests DISCOVERY_TIMEOUT 120
      PROPERTIES ENVIRONMENT "PIXOLT_SHARED_DIR=${PIXOLT_SHARED_DIR}" LABELS ${name})
  endif()
endfunction()
