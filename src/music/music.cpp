/*
 * Checks a tracker module's bytes, describes it through libxmp and renders it sample by sample.
 * Module::read measures the file against its own header, has libxmp test and load it once, and
 * keeps a copy of the bytes rather than the libxmp context. Each Renderer shares those bytes but
 * loads a context of its own. render, seek and position all draw on the current tick, which
 * next_tick replaces when it is used up, and next_ is the sample clock that places the fade and
 * the loops.
 */
#include "music/music.h"

#include <xmp.h>

#include <algorithm>
#include <cstring>

namespace retrace::music {

namespace {

// Little- and big-endian reads that give 0 past the end; callers check the
// extent they compute against the size.
struct Bytes {
  std::span<const uint8_t> b;
  // The wide result lets the callers shift, multiply and add file values without overflowing an
  // int. A field that straddles the end reads its missing bytes as 0.
  uint64_t u8(uint64_t at) const { return at < b.size() ? b[static_cast<size_t>(at)] : 0; }
  uint64_t le16(uint64_t at) const { return u8(at) | u8(at + 1) << 8; }
  uint64_t le32(uint64_t at) const { return le16(at) | le16(at + 2) << 16; }
  uint64_t be16(uint64_t at) const { return u8(at) << 8 | u8(at + 1); }
};

// How many bytes a module's own tables say it takes: libxmp plays a
// module whose samples are cut short as if they ended there, so a
// truncated file is caught here. 0 when the layout is one this does not
// measure (those are left to libxmp).
uint64_t mod_extent(const Bytes& m, bool soundtracker) {
  const int samples = soundtracker ? 15 : 31;
  // Both follow from a 20-byte title and 30 bytes per sample record: 20 + 15 * 30 = 470 and 20 +
  // 31 * 30 = 950.
  const uint64_t orders = soundtracker ? 470 : 950;  // song length, then the order list
  int channels = 4;
  if (!soundtracker) {
    const uint64_t sig = m.u8(1080);
    const char c[4] = {static_cast<char>(m.u8(1080)), static_cast<char>(m.u8(1081)),
                       static_cast<char>(m.u8(1082)), static_cast<char>(m.u8(1083))};
    // Two digits before CH give the channel count, so "16CH" is 16; the next case takes one digit
    // before CHN, so "6CHN" is 6. A tag that matches no case keeps the 4 channels set above.
    if (c[2] == 'C' && c[3] == 'H' && c[0] >= '0' && c[0] <= '9' && c[1] >= '0' && c[1] <= '9') {
      channels = (c[0] - '0') * 10 + (c[1] - '0');
    } else if (c[1] == 'C' && c[2] == 'H' && c[3] == 'N' && c[0] >= '1' && c[0] <= '9') {
      channels = c[0] - '0';
    } else if (std::memcmp(c, "6CHN", 4) == 0 || std::memcmp(c, "CD61", 4) == 0 ||
               std::memcmp(c, "FA06", 4) == 0) {
      channels = 6;
    } else if (std::memcmp(c, "8CHN", 4) == 0 || std::memcmp(c, "CD81", 4) == 0 ||
               std::memcmp(c, "FA08", 4) == 0 || std::memcmp(c, "OCTA", 4) == 0) {
      channels = 8;
    } else if (std::memcmp(c, "FLT8", 4) == 0 || sig == 0) {
      return 0;  // patterns in pairs: not measured
    }
  }
  uint64_t sample_bytes = 0;
  // Sample lengths are stored in 16-bit words, hence the doubling.
  for (int i = 0; i < samples; ++i) sample_bytes += 2 * m.be16(20 + 30 * i + 22);
  uint64_t patterns = 0;
  // Patterns count from 0, so a highest number of 9 means 10 patterns. The whole 128-entry list is
  // searched, not just the part the song length covers, since a pattern named after that still
  // takes up room.
  for (uint64_t i = 0; i < 128; ++i) patterns = std::max(patterns, m.u8(orders + 2 + i) + 1);
  // The order list ends at 470 + 2 + 128 = 600, or at 950 + 2 + 128 = 1080 with a 4-byte tag after
  // it.
  const uint64_t header = soundtracker ? 600 : 1084;
  // A pattern has 64 rows of 4 bytes per channel: 10 patterns of 4 channels take 10240 bytes.
  return header + patterns * 64 * 4 * channels + sample_bytes;
}

uint64_t xm_extent(const Bytes& m) {
  if (m.le16(58) != 0x0104) return 0;
  // The header's size is counted from the size field itself, at offset 60.
  uint64_t at = 60 + m.le32(60);
  const uint64_t patterns = m.le16(70), instruments = m.le16(72);
  // Patterns lie one behind another, so each must be measured to find the next. Once at passes the
  // end the file is known to be short, and stopping there keeps a false count from costing time.
  for (uint64_t i = 0; i < patterns && at <= m.b.size(); ++i) at += m.le32(at) + m.le16(at + 7);
  for (uint64_t i = 0; i < instruments && at <= m.b.size(); ++i) {
    const uint64_t size = m.le32(at), samples = m.le16(at + 27);
    const uint64_t header = samples > 0 ? m.le32(at + 29) : 0;
    uint64_t data = 0;
    // The sample headers stand together after the instrument, each starting with its data length,
    // and the data of all of them follows.
    for (uint64_t s = 0; s < samples; ++s) data += m.le32(at + size + s * header);
    at += size + samples * header + data;
  }
  return at;
}

uint64_t s3m_extent(const Bytes& m) {
  const uint64_t orders = m.le16(0x20), instruments = m.le16(0x22), patterns = m.le16(0x24);
  const uint64_t pointers = 0x60 + orders;
  // The end starts out behind the pointer tables, so a file cut inside them is caught even when
  // nothing they point to can be read.
  uint64_t end = pointers + 2 * (instruments + patterns);
  for (uint64_t i = 0; i < instruments; ++i) {
    // Pointers count units of 16 bytes: 0x0123 means offset 0x1230. A pointer of 0 stands for an
    // entry with nothing stored.
    const uint64_t at = m.le16(pointers + 2 * i) * 16;
    if (at == 0) continue;
    end = std::max(end, at + 0x50);
    if (m.u8(at) != 1) continue;  // no sample data (empty or AdLib)
    // The data pointer has 24 bits, with its high byte stored before the low word: 0x01 and 0x0002
    // give 0x10002 * 16 = 0x100020.
    const uint64_t data = (m.u8(at + 0x0D) << 16 | m.le16(at + 0x0E)) * 16;
    const uint64_t flags = m.u8(at + 0x1F);
    // The length counts sample frames; 16-bit data (4) and stereo (2) each double it, so 1000 with
    // both flags takes 4000 bytes.
    const uint64_t bytes = m.le32(at + 0x10) * (flags & 4 ? 2 : 1) * (flags & 2 ? 2 : 1);
    if (bytes > 0) end = std::max(end, data + bytes);
  }
  for (uint64_t i = 0; i < patterns; ++i) {
    const uint64_t at = m.le16(pointers + 2 * (instruments + i)) * 16;
    if (at != 0) end = std::max(end, at + m.le16(at));
  }
  return end;
}

uint64_t it_extent(const Bytes& m) {
  const uint64_t orders = m.le16(0x20), instruments = m.le16(0x22), samples = m.le16(0x24),
                 patterns = m.le16(0x26);
  const uint64_t pointers = 0xC0 + orders;
  uint64_t end = pointers + 4 * (instruments + samples + patterns);
  if (m.le16(0x2E) & 1) end = std::max(end, m.le32(0x38) + m.le16(0x36));  // the song message
  for (uint64_t i = 0; i < samples; ++i) {
    const uint64_t at = m.le32(pointers + 4 * (instruments + i));
    if (at == 0) continue;
    end = std::max(end, at + 0x50);
    const uint64_t flags = m.u8(at + 0x12), length = m.le32(at + 0x30);
    uint64_t data = m.le32(at + 0x48);
    // Without bit 0 the entry has no sample data, so its data pointer must not count.
    if (!(flags & 1) || length == 0) continue;
    const uint64_t channels = flags & 4 ? 2 : 1;
    if (flags & 8) {
      // Compressed: blocks of up to 32,768 bytes of samples, each with its size first.
      const uint64_t per_block = flags & 2 ? 0x4000 : 0x8000;
      // Rounded up per channel: 40000 8-bit mono samples need (40000 + 32767) / 32768 = 2 blocks.
      const uint64_t blocks = (length + per_block - 1) / per_block * channels;
      for (uint64_t b = 0; b < blocks && data <= m.b.size(); ++b) data += 2 + m.le16(data);
      end = std::max(end, data);
    } else {
      end = std::max(end, data + length * (flags & 2 ? 2 : 1) * channels);
    }
  }
  for (uint64_t i = 0; i < patterns; ++i) {
    const uint64_t at = m.le32(pointers + 4 * (instruments + samples + i));
    // The stored length leaves out the pattern's 8-byte header.
    if (at != 0) end = std::max(end, at + 8 + m.le16(at));
  }
  return end;
}

uint64_t extent_of(const Bytes& m, Format format, bool soundtracker) {
  switch (format) {
    case Format::kMod:
      return mod_extent(m, soundtracker);
    case Format::kXm:
      return xm_extent(m);
    case Format::kS3m:
      return s3m_extent(m);
    case Format::kIt:
      return it_extent(m);
  }
  return 0;
}

// The format a file's header names, if it names one of the four.
std::optional<Format> named_format(const Bytes& m) {
  // The size is tested before memcmp, which reads the span directly and lacks the zero reads of
  // Bytes.
  const auto at = [&](uint64_t offset, const char* text) {
    const size_t n = std::strlen(text);
    return m.b.size() >= offset + n && std::memcmp(m.b.data() + offset, text, n) == 0;
  };
  if (at(0, "Extended Module: ")) return Format::kXm;
  if (at(0, "IMPM")) return Format::kIt;
  if (at(0x2C, "SCRM")) return Format::kS3m;
  for (const char* magic : {"M.K.", "M!K!", "M&K!", "N.T.", "FLT4", "4CHN", "6CHN", "8CHN"})
    if (at(1080, magic)) return Format::kMod;
  return std::nullopt;
}

struct Loader {
  // Compared letter for letter with the type libxmp reports; a name that differs would have its
  // modules refused as another kind.
  const char* name;  // libxmp's loader
  Format format;
};
// The four formats, as the loaders that read them name themselves.
constexpr Loader kLoaders[] = {
    {"Fast Tracker II", Format::kXm}, {"Amiga Protracker/Compatible", Format::kMod},
    {"Startrekker", Format::kMod},    {"Soundtracker", Format::kMod},
    {"Impulse Tracker", Format::kIt}, {"Scream Tracker 3", Format::kS3m},
};

// The settings every renderer plays with, whatever the library's defaults.
void set_player(xmp_context c) {
  xmp_set_player(c, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
  xmp_set_player(c, XMP_PLAYER_DSP, XMP_DSP_LOWPASS);
  xmp_set_player(c, XMP_PLAYER_MIX, 70);
  xmp_set_player(c, XMP_PLAYER_AMP, 1);
}

}  // namespace

const char* format_name(Format format) {
  switch (format) {
    case Format::kMod:
      return "MOD";
    case Format::kS3m:
      return "S3M";
    case Format::kXm:
      return "XM";
    case Format::kIt:
      return "IT";
  }
  return "?";
}

std::optional<Module> Module::read(std::span<const uint8_t> bytes, std::string& reason) {
  if (bytes.empty()) {
    reason = "is empty";
    return std::nullopt;
  }
  if (bytes.size() > kMaxModuleBytes) {
    reason = "is " + std::to_string(bytes.size()) + " bytes, over the 4 MiB (" +
             std::to_string(kMaxModuleBytes) + " bytes) a module may have";
    return std::nullopt;
  }
  // A file that names its format in its header is measured first: cut
  // short, it might pass for some other format with libxmp.
  const Bytes m{bytes};
  const std::optional<Format> named = named_format(m);
  const auto cut_short = [&](Format format, uint64_t extent) {
    // Bytes beyond the extent are accepted, and an extent of 0, meaning not measured, always
    // passes.
    if (extent <= bytes.size()) return false;
    reason = "is cut short: " + std::to_string(bytes.size()) + " bytes of the " +
             std::to_string(extent) + " its " + format_name(format) + " header describes";
    return true;
  };
  if (named && cut_short(*named, extent_of(m, *named, false))) return std::nullopt;
  const long size = static_cast<long>(bytes.size());
  xmp_test_info test{};
  if (xmp_test_module_from_memory(bytes.data(), size, &test) != 0) {
    reason = named ? "is damaged: libxmp does not take it for " + std::string(format_name(*named))
                   : "is not a MOD, S3M, XM or IT module";
    return std::nullopt;
  }
  const Loader* loader = nullptr;
  for (const Loader& l : kLoaders)
    if (std::strcmp(l.name, test.type) == 0) loader = &l;
  if (loader == nullptr) {
    reason = "is a module of another kind (" + std::string(test.type) +
             "): MOD, S3M, XM and IT are played";
    return std::nullopt;
  }
  // The oldest MODs name nothing; they are measured once libxmp knows them.
  if (!named &&
      cut_short(loader->format,
                extent_of(m, loader->format, std::strcmp(loader->name, "Soundtracker") == 0)))
    return std::nullopt;
  xmp_context c = xmp_create_context();
  if (c == nullptr) {
    reason = "cannot be read: out of memory";
    return std::nullopt;
  }
  if (xmp_load_module_from_memory(c, bytes.data(), size) != 0) {
    xmp_free_context(c);
    reason = "is damaged: libxmp cannot load it as " + std::string(format_name(loader->format));
    return std::nullopt;
  }
  xmp_module_info mi{};
  xmp_get_module_info(c, &mi);
  Module module;
  module.info_.format = loader->format;
  module.info_.tracker = loader->name;
  // The title and counts are copied out here because mi.mod belongs to the context released below.
  module.info_.title = mi.mod->name;
  module.info_.channels = mi.mod->chn;
  module.info_.length = mi.mod->len;
  module.info_.patterns = mi.mod->pat;
  if (mi.num_sequences > 0 && mi.seq_data[0].duration > 0)
    module.info_.pass_ms = static_cast<uint32_t>(mi.seq_data[0].duration);
  xmp_release_module(c);
  xmp_free_context(c);
  if (module.info_.length <= 0) {
    reason = "has no positions to play";
    return std::nullopt;
  }
  // The copy lets the caller's bytes go away; renderers share it and keep it alive even after the
  // Module is gone.
  module.bytes_ = std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
  return module;
}

struct Renderer::Xmp {
  xmp_context c = nullptr;
  // Points into the context's own buffer, so it holds until the next xmp_play_frame.
  const int16_t* tick = nullptr;  // the current tick's samples
  std::size_t tick_frames = 0;
  std::size_t used = 0;  // of those, already given
  Position at;
  bool stopped = false;  // the module has ended without looping
  int loops = 0;
  uint64_t loop_sample = 0;
  ~Xmp() {
    if (c != nullptr) {
      xmp_end_player(c);
      xmp_release_module(c);
      xmp_free_context(c);
    }
  }
};

Renderer::Renderer(const Module& module) : bytes_(module.bytes_) { restart(); }

// Defined here, where Xmp is complete, because the unique_ptr has to delete it.
Renderer::~Renderer() = default;

// Starts over with a new context, sample 0 and no loops counted. end_ is kept, so the fade stays
// in place after a seek backwards.
void Renderer::restart() {
  xmp_ = std::make_unique<Xmp>();
  next_ = 0;
  xmp_->c = xmp_create_context();
  // The module was loaded once by Module::read; only memory can fail here,
  // and then the music is silent.
  if (xmp_->c == nullptr || xmp_load_module_from_memory(xmp_->c, bytes_->data(),
                                                        static_cast<long>(bytes_->size())) != 0) {
    if (xmp_->c != nullptr) xmp_free_context(xmp_->c);
    xmp_->c = nullptr;
    xmp_->stopped = true;
    return;
  }
  set_player(xmp_->c);
  if (xmp_start_player(xmp_->c, kSampleRate, 0) != 0) {
    // The player did not start, so there is none to end; clearing c keeps the destructor from
    // freeing the context again.
    xmp_release_module(xmp_->c);
    xmp_free_context(xmp_->c);
    xmp_->c = nullptr;
    xmp_->stopped = true;
  }
}

// Fetches the tick whose first sample is number at. Once the module has stopped it returns false
// on every call, which also keeps a null context from being played.
bool Renderer::next_tick(uint64_t at) {
  Xmp& x = *xmp_;
  if (x.stopped) return false;
  if (xmp_play_frame(x.c) != 0) {
    x.stopped = true;
    return false;
  }
  xmp_frame_info fi;
  xmp_get_frame_info(x.c, &fi);
  x.tick = static_cast<const int16_t*>(fi.buffer);
  // The buffer size is in bytes, 4 to a stereo frame: 3840 bytes are 960 frames.
  x.tick_frames = static_cast<std::size_t>(fi.buffer_size) / (sizeof(int16_t) * kChannels);
  x.used = 0;
  x.at = Position{fi.pos, fi.pattern, fi.row};
  if (fi.loop_count > x.loops) {
    x.loops = fi.loop_count;
    x.loop_sample = at;
  }
  return true;
}

void Renderer::render(int16_t* out, std::size_t frames) {
  Xmp& x = *xmp_;
  std::size_t done = 0;
  while (done < frames) {
    // A tick may span several calls: of 960 frames, a call for 685 leaves 275, and the next such
    // call takes those and 410 of a new tick.
    if (x.used == x.tick_frames && !next_tick(next_ + done)) break;
    const std::size_t n = std::min(frames - done, x.tick_frames - x.used);
    std::memcpy(out + done * kChannels, x.tick + x.used * kChannels,
                n * kChannels * sizeof(int16_t));
    x.used += n;
    done += n;
  }
  // If the module has stopped, the rest of the buffer is silence.
  std::fill(out + done * kChannels, out + frames * kChannels, int16_t{0});
  // The end: a linear fade over the samples before it, then silence.
  if (end_ != UINT64_MAX) {
    // An end before sample 240 shortens the fade to the samples there are; an end at 0 leaves a
    // span of 0, which must not be divided by.
    const uint64_t span = std::min<uint64_t>(kFadeSamples, end_);
    const uint64_t from = std::max(end_ - span, next_);
    for (uint64_t n = from; n < next_ + frames; ++n) {
      // The gain depends on the absolute sample, so it comes out the same however the calls are
      // split. With end_ at 1000, sample 760 plays in full, 880 at 120/240, 999 at 1/240 and 1000
      // not at all.
      const int64_t gain = n >= end_ ? 0 : static_cast<int64_t>(end_ - n);
      int16_t* s = out + (n - next_) * kChannels;
      for (int ch = 0; ch < kChannels; ++ch)
        s[ch] = span == 0 ? 0 : static_cast<int16_t>(s[ch] * gain / static_cast<int64_t>(span));
    }
  }
  next_ += frames;
}

void Renderer::seek(uint64_t sample) {
  if (sample < next_) restart();
  Xmp& x = *xmp_;
  while (next_ < sample) {
    // Beyond a stopped module there is just silence, so the clock can jump straight to the target.
    if (x.used == x.tick_frames && !next_tick(next_)) {
      next_ = sample;
      return;
    }
    const uint64_t n = std::min<uint64_t>(sample - next_, x.tick_frames - x.used);
    x.used += n;
    next_ += n;
  }
}

Position Renderer::position() {
  // The tick the next sample comes from, which may be the one to come.
  if (xmp_->used == xmp_->tick_frames) next_tick(next_);
  return xmp_->at;
}

int Renderer::loops() const { return xmp_->loops; }
uint64_t Renderer::loop_sample() const { return xmp_->loop_sample; }

std::vector<Position> positions_at(const Module& module, const std::vector<uint64_t>& samples) {
  Renderer r(module);
  std::vector<Position> out;
  out.reserve(samples.size());
  // Rising order lets one renderer run straight through; a step back would still give the right
  // position, but by playing again from the start.
  for (uint64_t s : samples) {
    r.seek(s);
    out.push_back(r.position());
  }
  return out;
}

}  // namespace retrace::music
