# newmat 10 from Debian, as a shared library: its static archive is not
# position-independent throughout (its exception code is not).
find_path(NEWMAT_INCLUDE_DIR newmat/newmat.h REQUIRED)
find_library(NEWMAT_LIBRARY NAMES newmat REQUIRED)
add_library(newmat::newmat INTERFACE IMPORTED)
set_target_properties(newmat::newmat PROPERTIES INTERFACE_LINK_LIBRARIES "${NEWMAT_LIBRARY}")
target_include_directories(newmat::newmat SYSTEM INTERFACE ${NEWMAT_INCLUDE_DIR})

# An R extension module: NAME.so exporting only its R_ entry routines.
function(add_r_module name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so")
  target_link_libraries(${name} PRIVATE emsteps toolkit newmat::newmat R::R)
  target_link_options(${name} PRIVATE
    "-Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/exports.map"
    "-Wl,--exclude-libs,ALL" "-Wl,--no-undefined")
endfunction()
