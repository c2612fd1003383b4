# Precompiled headers shared by many targets. Parsing Qt's, QCoro's and GoogleTest's
# headers took about half of an unoptimised translation unit's time, and a header set
# compiled once per target would cost more than it saves in a target of one or two files.
# So each set is compiled once, by a small host target, and reused by every target that
# asks for it. A host carries only the definitions that all of its users share: a user may
# add definitions to a precompiled header's (GCC and clang both accept that) but must not
# lack one of them.

# parlo_precompiled_host(<name> HEADERS <headers…> LIBS <targets…>)
function(parlo_precompiled_host name)
  cmake_parse_arguments(ARG "" "" "HEADERS;LIBS" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Compiles the precompiled header ${name}.\n")
  add_library(${name} OBJECT ${source})
  target_link_libraries(${name} PRIVATE parlo_warnings ${ARG_LIBS})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
endfunction()

# parlo_precompile(<target> <host>): the target's sources start from the host's headers.
function(parlo_precompile target host)
  if(NOT PARLO_PRECOMPILED_HEADERS)
    return()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
  # A program's moc file is empty unless a header of its own declares a QObject (the tests'
  # do not); loading the header set for it would cost more than the file.
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    get_target_property(binary_dir ${target} BINARY_DIR)
    set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
      TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()
