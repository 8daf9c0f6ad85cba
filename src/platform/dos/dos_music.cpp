// The Sound Blaster side of the DOS player: the samples the program file
// carries go into extended memory (through the XMS driver, which also opens
// the A20 line), and the card plays them by auto-init DMA from a ring in
// conventional memory, 8-bit mono at time constant 211. No interrupt
// handler: at each retrace the ring is refilled ahead of the DMA's current
// position, and the card's interrupt line is masked while it plays.
//
// The retrace count is the master. At each retrace the sample the card is
// about to play is compared with the one the music reaches at that retrace
// (kDosSamplesNum / kDosSamplesDen a retrace from the start retrace on):
// off by more than kNudge, one sample is doubled or dropped at the next
// write (at most one a retrace, 0.3 %, far more than two crystals differ);
// off by more than kJump (a missed refill, the first retrace), the stream
// jumps to the right sample.
#include "platform/dos/dos_music.h"

#include <stddef.h>

#include "platform/dos_music_layout.h"

extern "C" void enter_unreal();
extern "C" void* memcpy(void*, const void*, size_t);
extern "C" void* memset(void*, int, size_t);

namespace retrace::dos {
namespace {

constexpr uint32_t kRing = 8192;    // bytes (samples) of the DMA ring, 369 ms
constexpr int32_t kLead = 2048;     // samples written ahead of the card, 92 ms
constexpr int32_t kNudge = 44;      // 2 ms: DOSBox moves the DMA a millisecond at a time
constexpr int32_t kJump = 2 * 318;  // two retraces
constexpr uint32_t kFade = 110;     // 5 ms
constexpr uint8_t kSilence = 0x80;

// The ring, twice over: the half that crosses no 64 KiB DMA page is used.
__attribute__((section(".farbss"))) uint8_t ring_room[2 * kRing];

inline void out8(uint16_t port, uint8_t v) {
  __asm__ volatile("outb %0, %1" : : "a"(v), "Nd"(port));
}
inline uint8_t in8(uint16_t port) {
  uint8_t v;
  __asm__ volatile("inb %1, %0" : "=a"(v) : "Nd"(port));
  return v;
}

// int 21h with DS = `ds` for the call; CF comes back.
bool dos(uint32_t& ax, uint32_t& bx, uint32_t& cx, uint32_t& dx, uint16_t ds) {
  bool carry;
  __asm__ volatile(
      "pushl %%ebp\n\tpushw %%ds\n\tpushw %%es\n\t"
      "mov %%si, %%ds\n\t"
      "int $0x21\n\t"
      "popw %%es\n\tpopw %%ds\n\tpopl %%ebp\n\tcld"
      : "=@ccc"(carry), "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
      : "S"(static_cast<uint32_t>(ds))
      : "edi", "memory");
  enter_unreal();
  return !carry;
}

uint32_t xms_entry;  // the driver's far entry point, segment:offset

// A call of the XMS driver; AX = 1 is success.
bool xms(uint32_t function, uint32_t& bx, uint32_t& dx) {
  uint32_t ax = function << 8;
  __asm__ volatile(
      "pushl %%ebp\n\tpushw %%ds\n\tpushw %%es\n\t"
      "lcallw *%[entry]\n\t"
      "popw %%es\n\tpopw %%ds\n\tpopl %%ebp\n\tcld"
      : "+a"(ax), "+b"(bx), "+d"(dx)
      : [entry] "m"(xms_entry)
      : "ecx", "esi", "edi", "memory", "cc");
  enter_unreal();
  return (ax & 0xFFFF) == 1;
}

struct Card {
  uint16_t port = 0;
  uint8_t dma = 0xFF;
  uint8_t irq = 0xFF;
};

struct Music {
  bool playing = false;
  uint32_t base = 0;  // linear address of our segment
  Card card;
  uint8_t* ring = nullptr;
  uint32_t ring_linear = 0;
  // The samples in extended memory.
  uint16_t xms_handle = 0;
  bool xms_held = false, a20 = false;
  const uint8_t* pcm = nullptr;
  int32_t intro = 0, loop = 0;
  uint32_t start = 1;  // the retrace the music starts at
  bool irq_was_masked = true;
  // Where the card is and what was written: totals since the DMA began.
  uint32_t last_pos = 0, played = 0, written = 0;
  int32_t next = 0;  // the music's sample at `written`; negative: before its start
  // The retrace count and the music's sample due at it.
  uint32_t retrace = 0;
  int32_t due = 0;
  uint32_t due_rest = 0;
};
Music m;

// The card named by BLASTER=A220 I7 D1 ... in the environment at `env`.
Card blaster(const char* env) {
  Card card;
  while (*env) {
    const char* v = env;
    while (*env) ++env;
    ++env;
    const char name[] = "BLASTER=";
    size_t i = 0;
    while (i < 8 && v[i] == name[i]) ++i;
    if (i < 8) continue;
    v += 8;
    while (*v) {
      const char key = static_cast<char>(*v & ~0x20);
      ++v;
      uint32_t n = 0;
      const uint32_t radix = key == 'A' ? 16 : 10;
      for (;; ++v) {
        const char c = *v;
        uint32_t d;
        if (c >= '0' && c <= '9')
          d = static_cast<uint32_t>(c - '0');
        else if (radix == 16 && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
          d = static_cast<uint32_t>((c | 0x20) - 'a' + 10);
        else
          break;
        n = n * radix + d;
      }
      if (key == 'A') card.port = static_cast<uint16_t>(n);
      if (key == 'D' && n <= 3) card.dma = static_cast<uint8_t>(n);
      if (key == 'I' && n <= 15) card.irq = static_cast<uint8_t>(n);
      while (*v && *v != ' ') ++v;
      while (*v == ' ') ++v;
    }
  }
  return card;
}

// The DSP's ports answer within a bounded number of reads, or not at all.
constexpr uint32_t kPatience = 65536;

bool dsp_write(uint8_t v) {
  for (uint32_t i = 0; i < kPatience; ++i) {
    if (!(in8(static_cast<uint16_t>(m.card.port + 0xC)) & 0x80)) {
      out8(static_cast<uint16_t>(m.card.port + 0xC), v);
      return true;
    }
  }
  return false;
}

bool dsp_read(uint8_t& v) {
  for (uint32_t i = 0; i < kPatience; ++i) {
    if (in8(static_cast<uint16_t>(m.card.port + 0xE)) & 0x80) {
      v = in8(static_cast<uint16_t>(m.card.port + 0xA));
      return true;
    }
  }
  return false;
}

bool dsp_reset() {
  out8(static_cast<uint16_t>(m.card.port + 6), 1);
  for (int i = 0; i < 16; ++i) in8(static_cast<uint16_t>(m.card.port + 6));  // 3 us or more
  out8(static_cast<uint16_t>(m.card.port + 6), 0);
  // With no card the status reads as all ones: 0xFF is not the answer.
  for (uint32_t i = 0; i < kPatience; ++i) {
    if ((in8(static_cast<uint16_t>(m.card.port + 0xE)) & 0x80) &&
        in8(static_cast<uint16_t>(m.card.port + 0xA)) == 0xAA)
      return true;
  }
  return false;
}

constexpr uint8_t kDmaPage[4] = {0x87, 0x83, 0x81, 0x82};

// Where the DMA is in the ring: the count register counts down from
// kRing - 1. Its two bytes are read one after the other, so a pair is
// taken only when a second reading agrees.
uint32_t dma_position() {
  const uint16_t count_port = static_cast<uint16_t>(m.card.dma * 2 + 1);
  uint32_t last = 0x10000;
  for (int i = 0; i < 8; ++i) {
    out8(0x0C, 0);
    const uint32_t lo = in8(count_port);
    const uint32_t count = lo | static_cast<uint32_t>(in8(count_port)) << 8;
    if (count == last || (last != 0x10000 && last - count < 8)) {
      last = count;
      break;
    }
    last = count;
  }
  if (last >= kRing) return 0;
  return kRing - 1 - last;
}

// The music's sample `s` on, `n` of them, into the ring from `written`.
void fill(int32_t s, uint32_t n) {
  while (n > 0) {
    const uint32_t at = m.written % kRing;
    uint32_t run = kRing - at < n ? kRing - at : n;
    uint8_t* to = m.ring + at;
    if (s < 0) {
      const uint32_t quiet = static_cast<uint32_t>(-s);
      if (quiet < run) run = quiet;
      memset(to, kSilence, run);
    } else {
      int32_t from = s;
      if (from >= m.intro) from = m.intro + (from - m.intro) % m.loop;
      const int32_t end = from < m.intro ? m.intro : m.intro + m.loop;
      if (static_cast<uint32_t>(end - from) < run) run = static_cast<uint32_t>(end - from);
      memcpy(to, m.pcm + from, run);
    }
    s += static_cast<int32_t>(run);
    m.written += run;
    n -= run;
  }
}

void advance() {
  const uint32_t pos = dma_position();
  m.played += (pos + kRing - m.last_pos) % kRing;
  m.last_pos = pos;
  in8(static_cast<uint16_t>(m.card.port + 0xE));  // acknowledges the card's interrupt
}

void release() {
  uint32_t bx = 0, dx = m.xms_handle;
  if (m.a20) xms(0x06, bx, dx);
  if (m.xms_held) {
    dx = m.xms_handle;
    xms(0x0D, bx, dx);
    dx = m.xms_handle;
    xms(0x0A, bx, dx);
  }
  m.a20 = m.xms_held = false;
}

// The samples from the end of our own file into extended memory.
bool load(uint16_t psp) {
  const uint16_t env =
      *reinterpret_cast<const uint16_t*>(static_cast<uintptr_t>(psp) * 16 + 0x2C - m.base);
  const char* vars = reinterpret_cast<const char*>(static_cast<uintptr_t>(env) * 16 - m.base);
  m.card = blaster(vars);
  if (m.card.port == 0 || m.card.dma > 3) return false;
  // The program's path follows the variables' ending zero and a count.
  const char* p = vars;
  while (*p) {
    while (*p) ++p;
    ++p;
  }
  p += 3;
  const uint32_t path = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) + m.base);

  uint32_t ax = 0x4300, bx = 0, cx = 0, dx = 0;
  __asm__ volatile("int $0x2F" : "+a"(ax) : : "memory", "cc");
  if ((ax & 0xFF) != 0x80) return false;
  uint32_t es_bx = 0;
  ax = 0x4310;
  __asm__ volatile(
      "pushw %%es\n\tint $0x2F\n\t"
      "xorl %%eax, %%eax\n\tmov %%es, %%ax\n\tshll $16, %%eax\n\tmovw %%bx, %%ax\n\t"
      "popw %%es"
      : "+a"(ax), "=b"(es_bx)
      :
      : "memory", "cc");
  xms_entry = ax;
  (void)es_bx;
  enter_unreal();

  if (!dsp_reset()) return false;
  uint8_t major = 0, minor = 0;
  if (!dsp_write(0xE1) || !dsp_read(major) || !dsp_read(minor) || major < 2) return false;
  if (major == 3) {
    // A Pro left in stereo by another program would play our mono at half speed.
    out8(static_cast<uint16_t>(m.card.port + 4), 0x0E);
    const uint8_t output = in8(static_cast<uint16_t>(m.card.port + 5));
    out8(static_cast<uint16_t>(m.card.port + 5), output & static_cast<uint8_t>(~2));
  }

  ax = 0x3D00, bx = 0, cx = 0, dx = path & 15;
  if (!dos(ax, bx, cx, dx, static_cast<uint16_t>(path >> 4))) return false;
  const uint32_t handle = ax & 0xFFFF;
  bool ok = false;
  do {
    static uint8_t trailer[kDosMusicTrailerBytes];
    ax = 0x4202, bx = handle, cx = 0xFFFF, dx = 0x10000 - kDosMusicTrailerBytes;
    if (!dos(ax, bx, cx, dx, 0)) break;
    const uint32_t trailer_at = (ax & 0xFFFF) | (dx & 0xFFFF) << 16;
    const uint32_t t = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(trailer)) + m.base;
    ax = 0x3F00, bx = handle, cx = kDosMusicTrailerBytes, dx = t & 15;
    if (!dos(ax, bx, cx, dx, static_cast<uint16_t>(t >> 4)) || (ax & 0xFFFF) != cx) break;
    bool marked = true;
    for (size_t i = 0; i < kDosMusicMarkerBytes; ++i)
      marked = marked && trailer[16 + i] == static_cast<uint8_t>(kDosMusicMarker[i]);
    const auto word = [](const uint8_t* b) {
      return b[0] | b[1] << 8 | static_cast<uint32_t>(b[2]) << 16 |
             static_cast<uint32_t>(b[3]) << 24;
    };
    const uint32_t intro = word(trailer), loop = word(trailer + 4);
    m.start = word(trailer + 8);
    if (!marked || loop == 0 || intro > kDosMaxSamples || loop > kDosMaxSamples - intro ||
        intro + loop > trailer_at || m.start == 0)
      break;
    m.intro = static_cast<int32_t>(intro);
    m.loop = static_cast<int32_t>(loop);
    const uint32_t total = intro + loop;

    bx = 0, dx = (total + 1023) / 1024;
    if (!xms(0x09, bx, dx)) break;
    m.xms_handle = static_cast<uint16_t>(dx);
    m.xms_held = true;
    if (!xms(0x0C, bx, dx)) break;
    const uint32_t linear = (dx & 0xFFFF) << 16 | (bx & 0xFFFF);
    bx = 0, dx = 0;
    if (!xms(0x05, bx, dx)) break;
    m.a20 = true;
    m.pcm = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(linear - m.base));

    const uint32_t from = trailer_at - total;
    ax = 0x4200, bx = handle, cx = from >> 16, dx = from & 0xFFFF;
    if (!dos(ax, bx, cx, dx, 0)) break;
    // Read through the ring, which is in conventional memory.
    uint32_t done = 0;
    while (done < total) {
      const uint32_t n = total - done < kRing ? total - done : kRing;
      ax = 0x3F00, bx = handle, cx = n, dx = m.ring_linear & 15;
      if (!dos(ax, bx, cx, dx, static_cast<uint16_t>(m.ring_linear >> 4)) || (ax & 0xFFFF) != n)
        break;
      memcpy(const_cast<uint8_t*>(m.pcm) + done, m.ring, n);
      done += n;
    }
    ok = done == total;
  } while (false);
  ax = 0x3E00, bx = handle;
  dos(ax, bx, cx, dx, 0);
  return ok;
}

void start_card() {
  memset(m.ring, kSilence, kRing);
  const uint8_t ch = m.card.dma;
  out8(0x0A, static_cast<uint8_t>(4 | ch));
  out8(0x0C, 0);
  out8(0x0B, static_cast<uint8_t>(0x58 | ch));  // single, auto-init, memory to card
  const uint16_t address = static_cast<uint16_t>(ch * 2);
  out8(address, static_cast<uint8_t>(m.ring_linear));
  out8(address, static_cast<uint8_t>(m.ring_linear >> 8));
  out8(kDmaPage[ch], static_cast<uint8_t>(m.ring_linear >> 16));
  out8(0x0C, 0);
  out8(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(kRing - 1));
  out8(static_cast<uint16_t>(address + 1), static_cast<uint8_t>((kRing - 1) >> 8));
  out8(0x0A, ch);
  if (m.card.irq <= 15) {
    const uint16_t pic = m.card.irq < 8 ? 0x21 : 0xA1;
    const uint8_t bit = static_cast<uint8_t>(1 << (m.card.irq & 7));
    const uint8_t mask = in8(pic);
    m.irq_was_masked = (mask & bit) != 0;
    out8(pic, mask | bit);
  }
  dsp_write(0xD1);  // speaker on
  dsp_write(0x40);
  dsp_write(kDosTimeConstant);
  dsp_write(0x48);  // a block of half the ring
  dsp_write(static_cast<uint8_t>((kRing / 2 - 1) & 0xFF));
  dsp_write(static_cast<uint8_t>((kRing / 2 - 1) >> 8));
  dsp_write(0x1C);  // auto-init 8-bit output
  m.playing = true;
  m.last_pos = dma_position();
  m.played = m.written = 0;
  m.next = INT32_MIN / 2;  // the first retrace puts it in place
}

}  // namespace

void music_open(uint32_t segment_base) {
  m.base = segment_base;
  const uint32_t room =
      segment_base + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ring_room));
  m.ring_linear = (room & 0xFFFF) + kRing > 0x10000 ? (room + 0xFFFF) & ~0xFFFFu : room;
  m.ring = ring_room + (m.ring_linear - room);
  if (m.ring_linear + kRing > 0x100000) return;
  if (!load(static_cast<uint16_t>((segment_base >> 4) - 0x10))) {
    release();
    return;
  }
  start_card();
}

void music_retrace() {
  if (!m.playing) return;
  ++m.retrace;
  // The music's sample due now: 0 at the start retrace, then
  // kDosSamplesNum / kDosSamplesDen more each retrace.
  if (m.retrace < m.start) {
    const uint32_t ahead = m.start - m.retrace;
    m.due = ahead > 1000000 ? INT32_MIN / 2
                            : -static_cast<int32_t>(ahead * kDosSamplesWhole +
                                                    ahead * kDosSamplesRest / kDosSamplesDen);
  } else if (m.retrace == m.start) {
    m.due = 0;
    m.due_rest = 0;
  } else {
    m.due += static_cast<int32_t>(kDosSamplesWhole);
    m.due_rest += kDosSamplesRest;
    if (m.due_rest >= kDosSamplesDen) {
      m.due_rest -= kDosSamplesDen;
      ++m.due;
    }
  }
  advance();
  if (static_cast<int32_t>(m.written - m.played) < 0) m.written = m.played;  // the card caught up
  const int32_t playing = m.next - static_cast<int32_t>(m.written - m.played);
  const int32_t off = playing - m.due;
  if (off > kJump || off < -kJump) {
    m.next -= off;
  } else if (off > kNudge) {
    --m.next;  // doubles a sample
  } else if (off < -kNudge) {
    ++m.next;  // drops one
  }
  // Far into the loop, both counts step back a loop together.
  const int32_t far = m.intro + 2 * m.loop;
  if (m.next > far && m.due > far) {
    m.next -= m.loop;
    m.due -= m.loop;
  }
  const int32_t want = static_cast<int32_t>(m.played + kLead - m.written);
  if (want > 0) {
    fill(m.next, static_cast<uint32_t>(want));
    m.next += want;
  }
}

void music_stop() {
  if (!m.playing) return;
  m.playing = false;
  // A short fade from what is about to play to silence, then silence, and
  // the card is stopped once the fade has played (or after two retraces'
  // worth of waiting on a card that stopped moving).
  advance();
  const uint32_t from = m.played + 16;
  const uint32_t at0 = from % kRing;
  const int32_t level = m.ring[at0] - kSilence;
  for (uint32_t i = 0; i < kRing - 16; ++i) {
    const uint32_t at = (from + i) % kRing;
    const int32_t v =
        i < kFade ? level * static_cast<int32_t>(kFade - i) / static_cast<int32_t>(kFade) : 0;
    m.ring[at] = static_cast<uint8_t>(kSilence + v);
  }
  const uint32_t until = 16 + kFade + 8;
  for (int edges = 0; edges < 4 && m.played - (from - 16) < until;) {
    const bool before = in8(0x3DA) & 8;
    advance();
    if (((in8(0x3DA) & 8) != 0) != before) ++edges;
  }
  dsp_write(0xD0);  // halt the DMA
  dsp_write(0xD3);  // speaker off
  dsp_reset();
  out8(0x0A, static_cast<uint8_t>(4 | m.card.dma));
  if (m.card.irq <= 15 && !m.irq_was_masked) {
    const uint16_t pic = m.card.irq < 8 ? 0x21 : 0xA1;
    out8(pic, in8(pic) & static_cast<uint8_t>(~(1 << (m.card.irq & 7))));
  }
}

void music_close() {
  music_stop();
  release();
}

}  // namespace retrace::dos
