# R's headers and shared library, as `R CMD config` reports them.
find_program(R_EXECUTABLE R REQUIRED)
execute_process(COMMAND ${R_EXECUTABLE} RHOME OUTPUT_VARIABLE R_HOME OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${R_EXECUTABLE} CMD config --cppflags OUTPUT_VARIABLE R_CPPFLAGS OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${R_EXECUTABLE} CMD config --ldflags OUTPUT_VARIABLE R_LDFLAGS OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(RSCRIPT_EXECUTABLE Rscript REQUIRED)

# The folders behind the -I or -L flags in `flags`.
function(flag_dirs out prefix flags)
  string(REGEX MATCHALL "${prefix}[^ ]+" _flags "${flags}")
  set(_dirs "")
  foreach(_f ${_flags})
    string(SUBSTRING "${_f}" 2 -1 _d)
    list(APPEND _dirs "${_d}")
  endforeach()
  set(${out} ${_dirs} PARENT_SCOPE)
endfunction()
flag_dirs(R_INCLUDE_DIRS "-I" "${R_CPPFLAGS}")
flag_dirs(R_LIBRARY_DIRS "-L" "${R_LDFLAGS}")
find_library(R_LIBRARY R PATHS ${R_LIBRARY_DIRS} REQUIRED)

add_library(R::R INTERFACE IMPORTED)
set_target_properties(R::R PROPERTIES INTERFACE_LINK_LIBRARIES "${R_LIBRARY}")
target_include_directories(R::R SYSTEM INTERFACE ${R_INCLUDE_DIRS})
# R's headers remap short names (length, error, beta, sign ...) unless told not to.
target_compile_definitions(R::R INTERFACE R_NO_REMAP STRICT_R_HEADERS)
