# How the folders see each other. A library shows its folder, and only its
# folder, to whoever links it: its include directory holds one link named
# after the folder, pointing at it. So `#include "serial/port_name.h"`
# compiles only in a target that links a library of serial/, and a lower
# layer cannot reach a higher one by an include that happens to resolve.
#
# Core libraries are declared Qt-free; rv_check_qt_free() at the end of the
# top-level list fails the configure when one of them links Qt, directly or
# through another library. Their sources then cannot include a Qt header
# either: no Qt include directory reaches them.

function(rv_expose_folder target)
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  else()
    set(scope PUBLIC)
  endif()
  if(WIN32)
    # Folder links need extra rights on Windows; there the tree is seen whole.
    target_include_directories(${target} ${scope} "${PROJECT_SOURCE_DIR}")
    return()
  endif()
  set(root "${CMAKE_CURRENT_BINARY_DIR}/include")
  if(NOT EXISTS "${root}/${folder}")
    file(MAKE_DIRECTORY "${root}")
    file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${root}/${folder}" SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} "$<BUILD_INTERFACE:${root}>")
endfunction()

set_property(GLOBAL PROPERTY RV_QT_FREE_TARGETS "")

# rv_qt_free(target...): these libraries must never link Qt.
function(rv_qt_free)
  set_property(GLOBAL APPEND PROPERTY RV_QT_FREE_TARGETS ${ARGN})
endfunction()

# The Qt libraries target links, directly or through the project's own.
function(_rv_qt_links target out)
  set(found "")
  set(seen "")
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link IN LISTS links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(link MATCHES "^Qt[0-9]*::")
        list(APPEND found "${current} -> ${link}")
      else()
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(rv_check_qt_free)
  get_property(targets GLOBAL PROPERTY RV_QT_FREE_TARGETS)
  foreach(target IN LISTS targets)
    _rv_qt_links(${target} links)
    if(links)
      list(REMOVE_DUPLICATES links)
      list(JOIN links ", " text)
      message(FATAL_ERROR "${target} is a Qt-free core but links Qt: ${text}")
    endif()
  endforeach()
endfunction()
