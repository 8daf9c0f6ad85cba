# intro: the native player carrying our stored block, and the same player
# with an empty block room, which `retrace export --exe` copies.
set(RETRACE_INTRO_GEN ${CMAKE_CURRENT_BINARY_DIR}/generated)
# The block check alone, without the kit's PNG and hashing libraries.
add_library(retrace_block_check STATIC formats/block_check.cpp formats/files.cpp)
target_include_directories(retrace_block_check PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

add_library(retrace_native_player OBJECT intro/intro_main.cpp)
target_link_libraries(retrace_native_player PUBLIC retrace_sdl retrace_block_check)

set(RETRACE_ROOM_WHAT "It holds the stored block.")
set(RETRACE_ROOM_FILL ".incbin \\\"${RETRACE_STORED_BLOCK}\\\"")
configure_file(intro/block_room.cpp.in ${RETRACE_INTRO_GEN}/room_stored.cpp @ONLY)
set(RETRACE_ROOM_WHAT "It is empty (zeros) until export writes a block in.")
set(RETRACE_ROOM_FILL ".zero 81028")
configure_file(intro/block_room.cpp.in ${RETRACE_INTRO_GEN}/room_empty.cpp @ONLY)
set_source_files_properties(${RETRACE_INTRO_GEN}/room_stored.cpp PROPERTIES OBJECT_DEPENDS ${RETRACE_STORED_BLOCK})

add_executable(intro ${RETRACE_INTRO_GEN}/room_stored.cpp)
target_link_libraries(intro PRIVATE retrace_native_player)
add_dependencies(intro stored_block)

add_executable(retrace_player_exe ${RETRACE_INTRO_GEN}/room_empty.cpp)
target_link_libraries(retrace_player_exe PRIVATE retrace_native_player)
set_target_properties(retrace_player_exe PROPERTIES OUTPUT_NAME retrace-player
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
# The room must stay where the linker put it, byte for byte.
set_target_properties(intro retrace_player_exe PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF)

set(RETRACE_PLAYER_IMAGE ${CMAKE_CURRENT_BINARY_DIR}/retrace-player)
configure_file(intro/exe_image.cpp.in ${RETRACE_INTRO_GEN}/exe_image.cpp @ONLY)
set_source_files_properties(${RETRACE_INTRO_GEN}/exe_image.cpp PROPERTIES OBJECT_DEPENDS ${RETRACE_PLAYER_IMAGE})
target_sources(retrace_kit PRIVATE ${RETRACE_INTRO_GEN}/exe_image.cpp)
add_dependencies(retrace_kit retrace_player_exe)
