# Build-wide checks: sanitizers for everything we compile, warnings (and -Werror on request)
# for Pixolt's own targets only.
#
#   -DPIXOLT_SANITIZE=address;undefined   AddressSanitizer + UndefinedBehaviorSanitizer
#   -DPIXOLT_SANITIZE=thread              ThreadSanitizer
#   -DPIXOLT_WERROR=ON                    warnings of our own targets fail the build
#
# The system libraries (Qt, VTK, OpenCV, PCL, ...) are prebuilt and stay uninstrumented; the
# run-time options and suppressions for them live in scripts/sanitizers/.

set(PIXOLT_SANITIZE "" CACHE STRING "Sanitizers for every target: address;undefined, or thread")
option(PIXOLT_WERROR "Treat compiler warnings in Pixolt's own targets as errors" OFF)

if(PIXOLT_SANITIZE)
  set(_known address undefined thread leak)
  foreach(s IN LISTS PIXOLT_SANITIZE)
    if(NOT s IN_LIST _known)
      message(FATAL_ERROR "PIXOLT_SANITIZE: unknown sanitizer '${s}' (known: ${_known})")
    endif()
  endforeach()
  if("thread" IN_LIST PIXOLT_SANITIZE AND ("address" IN_LIST PIXOLT_SANITIZE OR "leak" IN_LIST PIXOLT_SANITIZE))
    message(FATAL_ERROR "PIXOLT_SANITIZE: thread cannot be combined with address or leak")
  endif()
  list(JOIN PIXOLT_SANITIZE "," _sanitizers)
  # Frame pointers keep the reports' stacks whole; an undefined-behaviour finding aborts the
  # program instead of printing and going on, so that a test cannot pass over it.
  set(_flags -fsanitize=${_sanitizers} -fno-omit-frame-pointer)
  if("undefined" IN_LIST PIXOLT_SANITIZE)
    list(APPEND _flags -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${_flags})
  if("address" IN_LIST PIXOLT_SANITIZE)
    # Eigen stops trusting malloc's 16-byte alignment under AddressSanitizer and switches to its
    # own aligned blocks; the prebuilt PCL and Ceres keep plain malloc, so a point cloud made in
    # one and freed in the other would be freed the wrong way. Keep the system libraries' choice.
    add_compile_definitions(EIGEN_MALLOC_ALREADY_ALIGNED=1)
  endif()
  add_link_options(-fsanitize=${_sanitizers})
  message(STATUS "Pixolt: sanitizers ${_sanitizers}")
endif()

# pixolt_own_targets(<out-var> <dir>) : the compiled targets defined in <dir> and below.
function(pixolt_own_targets out dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  set(result)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      list(APPEND result ${t})
    endif()
  endforeach()
  foreach(d IN LISTS subdirs)
    pixolt_own_targets(sub ${d})
    list(APPEND result ${sub})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# pixolt_apply_warnings() : after every folder is added. Every target of this source tree is
# ours (third-party code comes from the system), so all of them get the warnings; third-party
# headers are included as system headers and stay quiet.
function(pixolt_apply_warnings)
  pixolt_own_targets(targets ${PROJECT_SOURCE_DIR})
  set(flags -Wall -Wextra)
  if(PIXOLT_WERROR)
    list(APPEND flags -Werror)
    if(PIXOLT_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # GCC warns about possibly uninitialised values inside the sanitizers' instrumentation
      # (libstdc++'s <regex> in every file that uses it); the uninstrumented build keeps it.
      list(APPEND flags -Wno-error=maybe-uninitialized)
    endif()
  endif()
  foreach(t IN LISTS targets)
    target_compile_options(${t} PRIVATE ${flags})
  endforeach()
endfunction()
