# Unity groups: a target's sources are compiled eight at a time as one file, so the headers they
# share (the application state and its large variants above all) are parsed and their templates
# instantiated once per group instead of once per source.
#
#   morvel_unity(<target>)
#
# The group files include their sources by path from the checkout (the folder is on the include
# path), never by absolute path, so that every clone writes the same group files and the compiler
# cache serves one clone's objects to another. Sources marked SKIP_UNITY_BUILD_INCLUSION, and all
# sources when MORVEL_UNITY is off, are compiled one by one. Sources of one group share one
# scope: two of a target whose internal helpers (in an unnamed namespace) have the same name
# must give them names of their own.
option(MORVEL_UNITY "Compile the sources of each target in groups" ON)
set(MORVEL_UNITY_GROUP_SIZE 8)

function(morvel_unity target)
  if(NOT MORVEL_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(kept)
  set(files)
  set(n 0)
  set(content "")
  set(in_group 0)
  foreach(source IN LISTS sources)
    get_source_file_property(skip ${source} SKIP_UNITY_BUILD_INCLUSION)
    if(NOT source MATCHES "\\.cpp$" OR skip)
      list(APPEND kept ${source})
      continue()
    endif()
    file(RELATIVE_PATH path ${CMAKE_SOURCE_DIR} ${source})
    string(APPEND content "#include \"${path}\"\n")
    math(EXPR in_group "${in_group} + 1")
    if(in_group EQUAL MORVEL_UNITY_GROUP_SIZE)
      set(file ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${n}.cpp)
      file(CONFIGURE OUTPUT ${file} CONTENT "${content}" @ONLY)
      list(APPEND files ${file})
      math(EXPR n "${n} + 1")
      set(content "")
      set(in_group 0)
    endif()
  endforeach()
  if(in_group GREATER 0)
    set(file ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${n}.cpp)
    file(CONFIGURE OUTPUT ${file} CONTENT "${content}" @ONLY)
    list(APPEND files ${file})
  endif()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${files})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()
