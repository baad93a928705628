# newmat 10 from Debian, as a shared library: its static archive is not
# position-independent throughout (its exception code is not).
find_path(NEWMAT_INCLUDE_DIR newmat/newmat.h REQUIRED)
find_library(NEWMAT_LIBRARY NAMES newmat REQUIRED)
add_library(newmat::newmat INTERFACE IMPORTED)
set_target_properties(newmat::newmat PROPERTIES INTERFACE_LINK_LIBRARIES "${NEWMAT_LIBRARY}")
target_include_directories(newmat::newmat SYSTEM INTERFACE ${NEWMAT_INCLUDE_DIR})

# An R extension module from the folder of the current CMakeLists: its files
# *_entry.cpp hold the entry routines and make NAME.so, which exports only its
# R_ routines; all other files form the static library NAME_core, which the
# module links and the C++ tests reach.
function(add_r_module name)
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(_entries ${_sources})
  list(FILTER _sources EXCLUDE REGEX "_entry\\.cpp$")
  list(FILTER _entries INCLUDE REGEX "_entry\\.cpp$")
  add_library(${name}_core STATIC ${_sources})
  target_include_directories(${name}_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_core PUBLIC emsteps toolkit)
  add_library(${name} MODULE ${_entries})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so")
  target_link_libraries(${name} PRIVATE ${name}_core emsteps toolkit newmat::newmat R::R)
  target_link_options(${name} PRIVATE
    "-Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/exports.map"
    "-Wl,--exclude-libs,ALL" "-Wl,--no-undefined")
endfunction()
