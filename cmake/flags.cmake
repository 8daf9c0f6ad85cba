# Compiler flags, each list written once.

# Warnings: the host build, the DOS and web players and the freestanding
# check all take this list.
set(RETRACE_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(RETRACE_WERROR)
  list(APPEND RETRACE_WARNINGS -Werror)
endif()

# Hardening for every program built for the host (the kit, intro, the
# Linux player image): stack canaries, library calls checked where the
# compiler knows the sizes, and relocations read-only once bound at start.
# The DOS and web players and the freestanding check take their own lists.
# _FORTIFY_SOURCE needs the optimizer and is left out under the sanitizers,
# whose own checks of the same calls it would bypass.
set(RETRACE_HARDENING_FLAGS -fstack-protector-strong)
# Where they apply is RETRACE_FORTIFIED, beside the build's options.
set(RETRACE_FORTIFY_FLAGS -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
set(RETRACE_HARDENING_LINK_FLAGS -Wl,-z,relro,-z,now)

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

# The Windows player from Debian's mingw-w64 g++: x86-64 code for Windows 10
# and later, linked into one static program (no libstdc++, libgcc or
# winpthread DLL), without debug information, for the console subsystem
# (the player decides itself where its text goes; see win32_platform.h).
set(RETRACE_WINDOWS_FLAGS -std=c++20 -O2 -D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00
    -DWIN32_LEAN_AND_MEAN -DNOMINMAX)
# No link time in the PE header: the same sources make the same program.
set(RETRACE_WINDOWS_LINK_FLAGS -static -s -Wl,--subsystem,console -Wl,--no-insert-timestamp)
set(RETRACE_WINDOWS_LIBRARIES -luser32 -lgdi32)
