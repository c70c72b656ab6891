# Rooms: one folder per concern, each a library that names the rooms it depends on, after the
# manner of OpenCV's ocv_define_module(name deps...). A room may only depend on rooms defined
# before it, so the dependencies run one way by construction, and it may include headers only of
# itself, of the rooms it depends on (directly or through them) and of the SDK interface
# (QOB/...). QOB_ROOM_NAMES lists every room of the tree before the first is defined. Every build checks the includes of each room before compiling it: an include of an
# undeclared room fails the build, and with it `make test`.

set(QOB_ROOMS_CHECKER "${CMAKE_CURRENT_LIST_DIR}/check_room_includes.cmake")

# Rooms compile as unity builds: a few sources at a time in one translation unit, so that Eigen
# and the standard headers are parsed and instantiated once per batch instead of once per file.
# A clean build takes about a quarter less time; an edit recompiles its batch. Names in one
# room's anonymous namespaces must therefore differ from file to file.
option(QOB_UNITY_BUILD "Compile the emulator's rooms in batches of sources" ON)
set(QOB_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch of a room's unity build")

# qob_check_room_includes(<name> <folder> <room names that exist> <room names it may include>)
# A target qob_<name>_includes that fails when a file of <folder> includes a header of an
# existing room outside the allowed ones, or names a project header without its room.
function(qob_check_room_includes name folder known allowed)
  file(GLOB files CONFIGURE_DEPENDS "${folder}/*.h" "${folder}/*.cpp")
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/rooms/${name}.checked")
  string(REPLACE ";" "," known_text "${known}")
  string(REPLACE ";" "," allowed_text "${allowed}")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND "${CMAKE_COMMAND}" "-DROOM=${name}" "-DFOLDER=${folder}" "-DKNOWN=${known_text}"
            "-DALLOWED=${allowed_text}" "-DSTAMP=${stamp}" -P "${QOB_ROOMS_CHECKER}"
    DEPENDS ${files} "${QOB_ROOMS_CHECKER}"
    COMMENT "Checking the includes of room ${name}"
    VERBATIM)
  add_custom_target(qob_${name}_includes DEPENDS "${stamp}")
endfunction()

# qob_room(<name> [DEPENDS <rooms>...] [LIBRARIES <targets>...])
# The room in the folder <name> beside this call: a static library qob_<name> (an interface
# library when it has headers only) whose users may include "<name>/<file>.h".
function(qob_room name)
  cmake_parse_arguments(ROOM "" "" "DEPENDS;LIBRARIES" ${ARGN})
  set(folder "${CMAKE_CURRENT_SOURCE_DIR}/${name}")
  set(closure ${name})
  foreach(dep IN LISTS ROOM_DEPENDS)
    get_property(defined GLOBAL PROPERTY QOB_ROOM_${dep}_CLOSURE SET)
    if(NOT defined)
      message(FATAL_ERROR "room ${name} depends on ${dep}, which is not defined before it")
    endif()
    get_property(dep_closure GLOBAL PROPERTY QOB_ROOM_${dep}_CLOSURE)
    list(APPEND closure ${dep_closure})
  endforeach()
  list(REMOVE_DUPLICATES closure)
  set_property(GLOBAL PROPERTY QOB_ROOM_${name}_CLOSURE ${closure})
  set_property(GLOBAL APPEND PROPERTY QOB_ROOMS ${name})
  set(known ${QOB_ROOM_NAMES})

  file(GLOB sources CONFIGURE_DEPENDS "${folder}/*.cpp")
  list(TRANSFORM ROOM_DEPENDS PREPEND qob_ OUTPUT_VARIABLE dep_targets)
  if(sources)
    add_library(qob_${name} STATIC ${sources})
    target_compile_options(qob_${name} PRIVATE -Wall -Wextra)
    set_target_properties(qob_${name} PROPERTIES
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
      UNITY_BUILD ${QOB_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE ${QOB_UNITY_BATCH_SIZE})
    set(scope PUBLIC)
  else()
    add_library(qob_${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(qob_${name} ${scope} "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(qob_${name} ${scope} qob_sdk_interface ${dep_targets} ${ROOM_LIBRARIES})
  qob_check_room_includes(${name} "${folder}" "${known}" "${closure}")
  add_dependencies(qob_${name} qob_${name}_includes)
endfunction()
