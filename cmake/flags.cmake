# Compiler flags, each list written once.

# Warnings: the host build, the DOS and web players and the freestanding
# check all take this list.
set(RETRACE_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(RETRACE_WERROR)
  list(APPEND RETRACE_WARNINGS -Werror)
endif()

# The player's logic without any library: no exceptions, no RTTI, no
# unwind tables, nothing the DOS and WebAssembly players cannot supply.
set(RETRACE_FREESTANDING_FLAGS -std=c++20 -ffreestanding -fno-exceptions -fno-rtti
    -fno-asynchronous-unwind-tables)

# 16-bit DOS code from the host's g++. -mstringop-strategy=libcall: the
# compiler's inline string instructions count in CX and would stop at
# 64 KiB; the DOS player's memcpy/memset use ECX.
set(RETRACE_DOS_FLAGS ${RETRACE_FREESTANDING_FLAGS} -m16 -march=i386 -fno-pic -fno-stack-protector
    -fno-threadsafe-statics -nostdlib -Os -mstringop-strategy=libcall)

# WebAssembly objects from clang, for the freestanding check (the web
# player itself is built by emcc, which brings its own target).
set(RETRACE_WASM_FLAGS --target=wasm32 ${RETRACE_FREESTANDING_FLAGS} -O2)
