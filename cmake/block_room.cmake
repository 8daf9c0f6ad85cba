# The block room's marker and sizes, read from the C++ headers that state
# them (src/platform/block_room_layout.h, src/core/intro_data.h), so that the
# rooms the build writes (src/platform/block_room.cpp.in, the web page's)
# follow a change there. A header that changes configures again.
#
#   RETRACE_ROOM_MARKER        its characters, RETRACE_ROOM_MARKER_BYTES long
#   RETRACE_ROOM_BLOCK_BYTES   the block
#   RETRACE_ROOM_TITLE_BYTES   the title's place after it
#   RETRACE_ROOM_BASE64_CHARS  the base64 text of block and title (the web page)

# The value of `inline constexpr TYPE NAME = VALUE;` or `NAME[] = "TEXT";`
# on one line of HEADER.
function(read_header_constant var header name)
  file(STRINGS ${header} lines REGEX "^inline constexpr [a-z_0-9]+ ${name}(\\[\\])? = ")
  list(LENGTH lines found)
  if(NOT found EQUAL 1)
    message(FATAL_ERROR "${header}: no one line `inline constexpr ... ${name} = ...;` to read")
  endif()
  string(REGEX MATCH "= \"?([^\"\\;]+)" value "${lines}")
  set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
endfunction()

set(layout ${PROJECT_SOURCE_DIR}/src/platform/block_room_layout.h)
read_header_constant(RETRACE_ROOM_MARKER ${layout} kBlockRoomMarker)
read_header_constant(RETRACE_ROOM_TITLE_BYTES ${layout} kTitleRoomBytes)
read_header_constant(RETRACE_ROOM_BLOCK_BYTES ${PROJECT_SOURCE_DIR}/src/core/intro_data.h
                     kIntroDataSize)
string(LENGTH "${RETRACE_ROOM_MARKER}" RETRACE_ROOM_MARKER_BYTES)
if(NOT RETRACE_ROOM_MARKER MATCHES "^[A-Za-z0-9:._-]+$")
  # It is written into assembly and HTML unquoted.
  message(FATAL_ERROR "${layout}: the marker may hold letters, digits and :._- only")
endif()
math(EXPR RETRACE_ROOM_BASE64_CHARS
     "(${RETRACE_ROOM_BLOCK_BYTES} + ${RETRACE_ROOM_TITLE_BYTES} + 2) / 3 * 4")
unset(layout)
