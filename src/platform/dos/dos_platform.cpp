// The ten services on a PC under DOS, through the BIOS, the VGA and DOS
// themselves. Built with g++ -m16: the code is 32-bit code with prefixes, in
// one real-mode segment whose data limits start.S has opened to 4 GiB, so a
// plain pointer is an offset from the segment's base and can reach the
// block, the player's state, the screen at A0000h and the ROM font.
#include <stdint.h>

#include "core/run_intro.h"
#include "platform/block_room_layout.h"
#ifdef RETRACE_DOS_MUSIC
#include "platform/dos/dos_music.h"
#endif

extern "C" void enter_unreal();

// A pure virtual call cannot happen in the player; end the program if it does.
extern "C" void __cxa_pure_virtual() {
  __asm__ volatile("movw $0x4C01, %%ax\n\tint $0x21" ::: "memory");
  for (;;) {
  }
}

namespace retrace {
namespace {

// Linear address of our segment (DS = ES = SS = CS).
uint32_t segment_base() {
  uint16_t ds;
  __asm__("mov %%ds, %0" : "=r"(ds));
  return static_cast<uint32_t>(ds) << 4;
}

struct FarAddress {
  uint32_t segment, offset;
};

// Real-mode segment:offset of a pointer, for services that take one.
FarAddress far_address(const void* p) {
  const uint32_t linear = segment_base() + reinterpret_cast<uint32_t>(p);
  return {linear >> 4, linear & 15};
}

// Calls keep every register and segment register of ours: not every BIOS
// keeps the upper halves, and the BIOS or DOS may leave the direction flag
// set. A memory manager or TSR entering protected mode on the way can reset
// the 4 GiB limits, so they are opened again after each call that may.
void video_mode(uint8_t mode) {
  __asm__ volatile(
      "pushal\n\tpushw %%ds\n\tpushw %%es\n\t"
      "int $0x10\n\t"
      "popw %%es\n\tpopw %%ds\n\tpopal\n\tcld"
      :
      : "a"(static_cast<uint32_t>(mode))
      : "memory", "cc");
  enter_unreal();
}

// Whether standard output is the console (DOS's device information: a
// device, and the console's output), not a file or another device.
bool output_is_console() {
  uint32_t info;
  __asm__ volatile(
      "pushal\n\tpushw %%ds\n\tpushw %%es\n\t"
      "movw $0x4400, %%ax\n\t"
      "movw $1, %%bx\n\t"
      "int $0x21\n\t"
      "movzwl %%dx, %%eax\n\t"
      "jnc 1f\n\t"
      "xorl %%eax, %%eax\n\t"
      "1:\n\t"
      "movl %%eax, %%ss:32(%%esp)\n\t"  // the saved EAX, as in font_8x8
      "popw %%es\n\tpopw %%ds\n\tpopal\n\tcld"
      : "=a"(info)
      :
      : "memory", "cc");
  enter_unreal();
  return (info & 0x82) == 0x82;
}

// One character through the BIOS teletype, which acts on bell, backspace,
// line feed and carriage return as DOS does and shows every other byte.
void teletype(uint8_t c) {
  __asm__ volatile(
      "pushal\n\tpushw %%ds\n\tpushw %%es\n\t"
      "movb $0x0E, %%ah\n\t"
      "movw $0x0007, %%bx\n\t"
      "int $0x10\n\t"
      "popw %%es\n\tpopw %%ds\n\tpopal\n\tcld"
      :
      : "a"(static_cast<uint32_t>(c))
      : "memory", "cc");
  enter_unreal();
}

// The cursor's column on page 0.
uint32_t cursor_column() {
  uint32_t column;
  __asm__ volatile(
      "pushal\n\tpushw %%ds\n\tpushw %%es\n\t"
      "movb $0x03, %%ah\n\t"
      "xorw %%bx, %%bx\n\t"
      "int $0x10\n\t"
      "movzbl %%dl, %%eax\n\t"
      "movl %%eax, %%ss:32(%%esp)\n\t"
      "popw %%es\n\tpopw %%ds\n\tpopal\n\tcld"
      : "=a"(column)
      :
      : "memory", "cc");
  enter_unreal();
  return column;
}

uint8_t status_register() {
  uint8_t v;
  __asm__ volatile("inb %%dx, %%al" : "=a"(v) : "d"(static_cast<uint16_t>(0x3DA)));
  return v;
}

class DosPlatform final : public Platform {
 public:
  void set_graphics_mode() override { video_mode(0x13); }

  void load_palette(uint16_t first, uint16_t count, const uint8_t* entries) override {
    const FarAddress table = far_address(entries);
    __asm__ volatile(
        "pushal\n\tpushw %%ds\n\tpushw %%es\n\t"
        "mov %%si, %%es\n\t"
        "movw $0x1012, %%ax\n\t"
        "int $0x10\n\t"
        "popw %%es\n\tpopw %%ds\n\tpopal\n\tcld"
        :
        : "b"(static_cast<uint32_t>(first)), "c"(static_cast<uint32_t>(count)), "d"(table.offset),
          "S"(table.segment)
        : "memory", "cc");
    enter_unreal();
  }

  uint8_t* screen() override { return reinterpret_cast<uint8_t*>(0xA0000 - segment_base()); }

  void wait_for_retrace() override {
    while (status_register() & 8) {
    }
    while (!(status_register() & 8)) {
    }
#ifdef RETRACE_DOS_MUSIC
    dos::music_retrace();
#endif
  }

  bool key_waiting() override {
    uint8_t waiting;
    __asm__ volatile(
        "pushal\n\tpushw %%ds\n\tpushw %%es\n\t"
        "movw $0x0100, %%ax\n\t"
        "int $0x16\n\t"
        "popw %%es\n\tpopw %%ds\n\tpopal\n\t"  // none of these changes ZF
        "setnz %0\n\tcld"
        : "=q"(waiting)
        :
        : "memory", "cc");
    return waiting != 0;
  }

  void read_key() override {
    __asm__ volatile(
        "pushal\n\tpushw %%ds\n\tpushw %%es\n\t"
        "xorw %%ax, %%ax\n\t"
        "int $0x16\n\t"
        "popw %%es\n\tpopw %%ds\n\tpopal\n\tcld" ::
            : "memory", "cc");
  }

  const uint8_t* font_8x8() override {
    // ES:BP comes back; its linear address goes into the saved EAX (32 bytes
    // up, past the saved ES, DS and seven registers) so that popal hands it over.
    uint32_t linear;
    __asm__ volatile(
        "pushal\n\tpushw %%ds\n\tpushw %%es\n\t"
        "movw $0x1130, %%ax\n\t"
        "movw $0x0300, %%bx\n\t"
        "int $0x10\n\t"
        "xorl %%eax, %%eax\n\t"
        "mov %%es, %%ax\n\t"
        "shll $4, %%eax\n\t"
        "movzwl %%bp, %%ebp\n\t"
        "addl %%ebp, %%eax\n\t"
        "movl %%eax, %%ss:32(%%esp)\n\t"
        "popw %%es\n\tpopw %%ds\n\tpopal\n\tcld"
        : "=a"(linear)
        :
        : "memory", "cc");
    enter_unreal();
    return reinterpret_cast<const uint8_t*>(linear - segment_base());
  }

  void set_text_mode() override {
#ifdef RETRACE_DOS_MUSIC
    dos::music_stop();
#endif
    video_mode(0x03);
  }

  // On the screen, the message goes through the BIOS, as DOS's console
  // output would put it there: an ANSI driver (ANSI.SYS, DOSBox's console)
  // sees only what passes through DOS, so an escape sequence in the message
  // shows as its characters, as on every other platform. Redirected
  // (INTRO > FILE), DOS writes the bytes as they are.
  void print_message(const uint8_t* text) override {
    if (output_is_console()) {
      for (const uint8_t* p = text; *p != '$'; ++p) {
        if (*p != '\t') {
          teletype(*p);
          continue;
        }
        // DOS writes a tab as spaces to the next multiple of 8 columns.
        do {
          teletype(' ');
        } while (cursor_column() % 8 != 0);
      }
      return;
    }
    const FarAddress message = far_address(text);
    __asm__ volatile(
        "pushal\n\tpushw %%ds\n\tpushw %%es\n\t"
        "mov %%si, %%ds\n\t"
        "movb $0x09, %%ah\n\t"
        "int $0x21\n\t"
        "popw %%es\n\tpopw %%ds\n\tpopal\n\tcld"
        :
        : "d"(message.offset), "S"(message.segment)
        : "memory", "cc");
    enter_unreal();
  }

  void exit_program(uint8_t code) override {
#ifdef RETRACE_DOS_MUSIC
    dos::music_close();
#endif
    __asm__ volatile("int $0x21" : : "a"(static_cast<uint32_t>(0x4C00 | code)) : "memory");
    for (;;) {
    }
  }
};

}  // namespace

// The one block room of the image: the marker, then the block (and the
// title's place, unused), which the kit writes in. The marker is copied in
// while compiling, so nothing else in the image spells it.
constexpr BlockRoom empty_block_room() {
  BlockRoom room{};
  for (size_t i = 0; i < kBlockRoomMarkerSize; ++i) room.marker[i] = kBlockRoomMarker[i];
  return room;
}
__attribute__((section(".blockroom"), used)) constinit BlockRoom block_room = empty_block_room();

// Above the file image; DOS leaves that memory as it was, so it is cleared first.
__attribute__((section(".farbss"))) PlayerState state;

}  // namespace retrace

extern "C" [[noreturn]] void dos_main() {
  using namespace retrace;
  uint8_t* p = reinterpret_cast<uint8_t*>(&state);
  for (uint32_t i = 0; i < sizeof state; ++i) p[i] = 0;
  DosPlatform platform;
#ifdef RETRACE_DOS_MUSIC
  dos::music_open(segment_base());
#endif
  run_intro(state, platform, block_room.block);
  platform.exit_program(0);
  for (;;) {
  }
}
