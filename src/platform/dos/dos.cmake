# The DOS player image, built from the player's own sources with the host's
# g++ in 16-bit mode and linked by ld into an MZ program (dos.ld writes the
# header). The kit embeds the image; exporting needs no compiler.
find_program(RETRACE_DOS_GXX NAMES g++-12 g++ REQUIRED)
find_program(RETRACE_DOS_LD NAMES ld ld.bfd REQUIRED)

set(dos_dir ${CMAKE_CURRENT_SOURCE_DIR}/platform/dos)
set(dos_out ${CMAKE_CURRENT_BINARY_DIR}/dos)
file(MAKE_DIRECTORY ${dos_out})
# -mstringop-strategy=libcall: the compiler's inline string instructions
# count in CX and would stop at 64 KiB; our memcpy/memset use ECX.
set(dos_flags -std=c++20 -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic
    -fno-asynchronous-unwind-tables -fno-stack-protector -fno-threadsafe-statics -nostdlib -Os
    -mstringop-strategy=libcall -Wall -Wextra -Wpedantic -Werror -I${CMAKE_CURRENT_SOURCE_DIR})

set(dos_objects)
foreach(src ${RETRACE_PLAYER_SOURCES} ${dos_dir}/dos_platform.cpp)
  get_filename_component(name ${src} NAME_WE)
  set(obj ${dos_out}/${name}.o)
  add_custom_command(OUTPUT ${obj}
    COMMAND ${RETRACE_DOS_GXX} ${dos_flags} -MD -MF ${obj}.d -c ${src} -o ${obj}
    DEPENDS ${src} DEPFILE ${obj}.d
    COMMENT "DOS player: ${name}.cpp" VERBATIM)
  list(APPEND dos_objects ${obj})
endforeach()
add_custom_command(OUTPUT ${dos_out}/start.o
  COMMAND ${RETRACE_DOS_GXX} -m16 -march=i386 -c ${dos_dir}/start.S -o ${dos_out}/start.o
  DEPENDS ${dos_dir}/start.S VERBATIM)

set(RETRACE_DOS_IMAGE ${dos_out}/player.exe CACHE INTERNAL "")
add_custom_command(OUTPUT ${RETRACE_DOS_IMAGE}
  COMMAND ${RETRACE_DOS_LD} -m elf_i386 -T ${dos_dir}/dos.ld -Map ${dos_out}/player.map
          -o ${RETRACE_DOS_IMAGE} ${dos_out}/start.o ${dos_objects}
  DEPENDS ${dos_out}/start.o ${dos_objects} ${dos_dir}/dos.ld
  COMMENT "DOS player: player.exe" VERBATIM)
add_custom_target(retrace_dos_player DEPENDS ${RETRACE_DOS_IMAGE})

# Into the kit, as read-only bytes.
set(dos_embed ${dos_out}/dos_player_image.cpp)
file(WRITE ${dos_embed}.in
  "// Generated: the prebuilt DOS player image.\n"
  "__asm__(\".section .rodata\\n.balign 16\\n.global retrace_dos_player\\nretrace_dos_player:\\n\"\n"
  "        \".incbin \\\"${RETRACE_DOS_IMAGE}\\\"\\n.global retrace_dos_player_end\\n\"\n"
  "        \"retrace_dos_player_end:\\n.previous\");\n")
configure_file(${dos_embed}.in ${dos_embed} COPYONLY)
set_source_files_properties(${dos_embed} PROPERTIES OBJECT_DEPENDS ${RETRACE_DOS_IMAGE})
target_sources(retrace_kit PRIVATE ${dos_embed})
add_dependencies(retrace_kit retrace_dos_player)
