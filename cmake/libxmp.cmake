# libxmp, the module player, for the players that carry music.
#
# The kit links Debian's shared library (libxmp-dev). The players must not
# need it on the viewer's machine, and Debian ships no static library, so
# each player's target gets its own static build of Debian's source of the
# same version: scripts/setup unpacks it (apt-get source libxmp) into
# RETRACE_LIBXMP_SOURCE, outside the tree. The build compiles it once per
# target with libxmp_archive() below; nothing of it is copied into the tree.
set(RETRACE_LIBXMP_SOURCE /usr/local/src/retrace/libxmp CACHE PATH
    "Debian's source of libxmp, unpacked by scripts/setup")
if(NOT EXISTS ${RETRACE_LIBXMP_SOURCE}/include/xmp.h OR NOT EXISTS ${RETRACE_LIBXMP_SOURCE}/src/Makefile)
  message(FATAL_ERROR "no libxmp source in ${RETRACE_LIBXMP_SOURCE}: scripts/setup unpacks Debian's "
                      "(apt-get source libxmp), or set RETRACE_LIBXMP_SOURCE to such a folder")
endif()

# The library's own lists of objects, read from its makefiles: the player
# and every loader. Depackers and the ProWizard converters are left out:
# they only ever run on files read by name (or for formats the kit refuses),
# and a module reaches the players from memory.
function(libxmp_objects makefile variable out)
  file(READ ${makefile} text)
  string(PREPEND text "\n")
  string(REPLACE "\\\n" " " text "${text}")
  if(NOT text MATCHES "\n${variable}[ \t]*=([^\n]*)")
    message(FATAL_ERROR "no ${variable} in ${makefile}")
  endif()
  string(REGEX REPLACE "[ \t]+" ";" objects "${CMAKE_MATCH_1}")
  list(FILTER objects INCLUDE REGEX "\\.o$")
  set(${out} ${objects} PARENT_SCOPE)
endfunction()
libxmp_objects(${RETRACE_LIBXMP_SOURCE}/src/Makefile SRC_OBJS core)
libxmp_objects(${RETRACE_LIBXMP_SOURCE}/src/loaders/Makefile LOADERS loaders)
libxmp_objects(${RETRACE_LIBXMP_SOURCE}/src/loaders/Makefile LOADERS_OBJS helpers)
list(TRANSFORM core REPLACE "\\.o$" ".c")
list(TRANSFORM core PREPEND ${RETRACE_LIBXMP_SOURCE}/src/)
set(loader_files ${helpers} ${loaders})
list(TRANSFORM loader_files REPLACE "\\.o$" ".c")
list(TRANSFORM loader_files PREPEND ${RETRACE_LIBXMP_SOURCE}/src/loaders/)
set(RETRACE_LIBXMP_SOURCES ${core} ${loader_files} CACHE INTERNAL "")

# A small build for the page, where every byte travels with each intro:
# the whole player, and only the loaders of the formats the kit takes (MOD
# with its Soundtracker and Startrekker variants, S3M, XM and IT), whose
# table src/music/libxmp_lite_formats.c gives in place of format.c, which
# names every loader. The library's own lite edition (LIBXMP_CORE_PLAYER)
# comes with a MOD loader of its own that this source does not have: its
# MOD loader does not build so. The players all render alike this way.
set(lite_core ${core})
list(FILTER lite_core EXCLUDE REGEX "/format\\.c$")
set(lite_loaders common sample itsex xm_load mod_load flt_load st_load it_load s3m_load)
list(TRANSFORM lite_loaders PREPEND ${RETRACE_LIBXMP_SOURCE}/src/loaders/)
list(TRANSFORM lite_loaders APPEND .c)
set(RETRACE_LIBXMP_LITE_SOURCES ${lite_core} ${lite_loaders}
    ${PROJECT_SOURCE_DIR}/src/music/libxmp_lite_formats.c CACHE INTERNAL "")
set(RETRACE_LIBXMP_INCLUDE_DIR ${RETRACE_LIBXMP_SOURCE}/include CACHE INTERNAL "")
# What its configure finds on every target we build for, and a static
# library (no DLL import or export on Windows).
set(RETRACE_LIBXMP_FLAGS -O2 -w -DBUILDING_STATIC -DLIBXMP_NO_DEPACKERS -DLIBXMP_NO_PROWIZARD
    -DHAVE_ROUND -DHAVE_POWF -DHAVE_UMASK -I${RETRACE_LIBXMP_SOURCE}/include
    -I${RETRACE_LIBXMP_SOURCE}/src CACHE INTERNAL "")

# libxmp_archive(TARGET ARCHIVE COMPILER compiler... ARCHIVER ar... [FLAGS flags...] [LITE])
# Builds the static library ARCHIVE from Debian's source with a C COMPILER
# (a command with its own arguments: "g++ -x c" will do) and ARCHIVER, made
# by the custom target TARGET; the objects live beside ARCHIVE. LITE: the
# small build above.
function(libxmp_archive target archive)
  cmake_parse_arguments(PARSE_ARGV 2 arg "LITE" "" "COMPILER;ARCHIVER;FLAGS")
  get_filename_component(dir ${archive} DIRECTORY)
  set(objdir ${dir}/${target}-objects)
  file(MAKE_DIRECTORY ${objdir})
  set(sources ${RETRACE_LIBXMP_SOURCES})
  if(arg_LITE)
    set(sources ${RETRACE_LIBXMP_LITE_SOURCES})
  endif()
  set(objects)
  foreach(src ${sources})
    string(FIND ${src} ${RETRACE_LIBXMP_SOURCE}/src/ in_library)
    if(in_library EQUAL 0)
      file(RELATIVE_PATH rel ${RETRACE_LIBXMP_SOURCE}/src ${src})
    else()
      get_filename_component(rel ${src} NAME)
    endif()
    string(REPLACE "/" "_" name ${rel})
    set(obj ${objdir}/${name}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${arg_COMPILER} ${RETRACE_LIBXMP_FLAGS} ${arg_FLAGS} -MD -MF ${obj}.d -c ${src} -o ${obj}
      DEPENDS ${src} DEPFILE ${obj}.d
      COMMENT "libxmp for ${target}: ${rel}" VERBATIM COMMAND_EXPAND_LISTS)
    list(APPEND objects ${obj})
  endforeach()
  add_custom_command(OUTPUT ${archive}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${archive}
    COMMAND ${arg_ARCHIVER} rcs ${archive} ${objects}
    DEPENDS ${objects}
    COMMENT "libxmp for ${target}: ${archive}" VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${archive})
endfunction()
