# The instruction levels as core/src/levels/level_list.hpp lists them, read at configure time so
# that the build has no list of its own. Sets, in the caller's scope:
#   TESSALINE_LEVEL_NAMESPACES  the levels' namespaces, lowest first (generic avx avx2)
#   TESSALINE_LEVEL_NAMES       their TESSALINE_LEVEL names, in the same order
#   TESSALINE_LEVEL_FLAGS_<ns>  each namespace's compiler flags, as a list; for the namespace of a
#                               level's F16C loops (its '::' written '_'), the level's and -mf16c
#   TESSALINE_F16C_NAMESPACES   those namespaces that are not a level's own (f16c f16c::v3)
# A row that the reader cannot take stops the configuration, and test_level_facts.cpp holds
# what it read to the engine's own list.
function(tessaline_read_level_list list_file)
  file(READ "${list_file}" text)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${list_file}")
  # The macro's body: from its #define to the end of the file, comments dropped and continued
  # lines joined.
  string(FIND "${text}" "#define TESSALINE_LEVEL_LIST(X, ...)" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${list_file}: no TESSALINE_LEVEL_LIST")
  endif()
  string(SUBSTRING "${text}" ${start} -1 body)
  string(REGEX REPLACE "//[^\n]*" "" body "${body}")
  string(REGEX REPLACE "\\\\\n" " " body "${body}")
  string(REGEX REPLACE "[ \t\n]+" " " body "${body}")
  string(REGEX REPLACE "^#define TESSALINE_LEVEL_LIST\\(X, \\.\\.\\.\\)" "" body "${body}")
  string(REGEX MATCHALL "X\\([^()]*\\)" rows "${body}")
  string(REGEX REPLACE "X\\([^()]*\\)" "" rest "${body}")
  string(STRIP "${rest}" rest)
  if(NOT rest STREQUAL "" OR NOT rows)
    message(FATAL_ERROR "${list_file}: the level list holds more than its X(...) rows: '${rest}'")
  endif()
  set(namespaces "")
  set(names "")
  set(f16c_namespaces "")
  foreach(row IN LISTS rows)
    string(REGEX MATCH
           "^X\\(([a-z0-9_]+), ([A-Za-z0-9]+), \"([^\"]+)\", [^,]+, ([a-z0-9_:]+), \"([^\"]*)\", __VA_ARGS__\\)$"
           matched "${row}")
    if(NOT matched)
      message(FATAL_ERROR "${list_file}: a row not of the list's shape: ${row}")
    endif()
    set(ns "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_3}")
    set(f16c_ns "${CMAKE_MATCH_4}")
    separate_arguments(flags UNIX_COMMAND "${CMAKE_MATCH_5}")
    list(APPEND namespaces "${ns}")
    list(APPEND names "${name}")
    set(TESSALINE_LEVEL_FLAGS_${ns} "${flags}" PARENT_SCOPE)
    if(NOT f16c_ns STREQUAL ns)
      string(REPLACE "::" "_" f16c_var "${f16c_ns}")
      list(APPEND f16c_namespaces "${f16c_ns}")
      set(TESSALINE_LEVEL_FLAGS_${f16c_var} ${flags} -mf16c PARENT_SCOPE)
    endif()
  endforeach()
  set(TESSALINE_LEVEL_NAMESPACES "${namespaces}" PARENT_SCOPE)
  set(TESSALINE_LEVEL_NAMES "${names}" PARENT_SCOPE)
  set(TESSALINE_F16C_NAMESPACES "${f16c_namespaces}" PARENT_SCOPE)
endfunction()
