function(zarn_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
endfunction()

# Adds every immediate subfolder of the current source folder that has a CMakeLists.txt,
# so that a new tool or benchmark needs no edit here.
function(zarn_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir ${children})
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# zarn_module(name folder [deps...]): the static library zarn_<name> from folder/**/*.cpp.
# A folder with no sources yet gives an interface library, so dependents still configure.
function(zarn_module name folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  if(sources)
    add_library(zarn_${name} STATIC ${sources})
    target_include_directories(zarn_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(zarn_${name} PUBLIC comm zarn::deps ${ARGN})
    zarn_warnings(zarn_${name})
  else()
    add_library(zarn_${name} INTERFACE)
    target_include_directories(zarn_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(zarn_${name} INTERFACE comm zarn::deps ${ARGN})
  endif()
endfunction()
