// A build in three steps: read the manifest (manifest_read.cpp), load the
// files it names, lay out the block.
#include "formats/manifest.h"

#include <cstring>

#include "core/block_limits.h"
#include "formats/block_check.h"
#include "formats/colour_match.h"
#include "formats/made_palette.h"
#include "formats/manifest_read.h"
#include "formats/number_text.h"
#include "formats/palette_file.h"
#include "formats/png_io.h"
#include "host/files.h"
#include "host/paths.h"
#include "host/utf8.h"
#include "music/music.h"
#include "platform/vga.h"

namespace retrace {

namespace {

// The files a manifest names, each read and checked in full.
struct Sources {
  std::vector<Rgb8> opening_colours;
  IndexedImage title, credit, balls, picture;
  // Images given in colours of their own, until their indices are made.
  RgbaImage title_rgba, credit_rgba, balls_rgba, picture_rgba;
  bool title_drawn = false, credit_drawn = false, balls_drawn = false, picture_drawn = false;
  std::vector<uint8_t> text;
  std::vector<uint8_t> music;   // the module, read and found playable
  bool picture_loaded = false;  // read and of the right size
  uint8_t text_colour = 0;      // the palette index
};

// " (and N more)" after the first of `count` findings.
std::string and_more(size_t count) {
  return count > 1 ? " (and " + std::to_string(count - 1) + " more)" : std::string();
}

// A file the manifest names, as messages show it.
ShownName shown_source(const Manifest& m, const std::string& name) {
  return shown_path(join_path(m.folder, name));
}

// A file's own name, as the colour messages quote it ("picture.png's palette").
ShownName shown_file_name(const std::string& name) { return ShownName(base_name(name)); }

// The opening palette's file by its name, for the same messages.
ShownName opening_palette_name(const Manifest& m) {
  return ShownName(m.palette ? base_name(*m.palette) : "the opening palette");
}

void load_opening_palette(const Folder& folder, const Manifest& m, std::vector<Rgb8>& colours,
                          std::vector<std::string>& errors, std::vector<std::string>& warnings) {
  const ShownName path = shown_source(m, *m.palette);
  std::vector<uint8_t> bytes;
  std::string error;
  if (!read_file_inside(folder, *m.palette, kMaxTextFile, bytes, error)) {
    errors.push_back(error);
  } else if (!parse_jasc_pal(path, bytes, colours, error)) {
    errors.push_back(error);
  } else if (colours.size() < kOpeningColours) {
    errors.push_back(path + ": " + std::to_string(colours.size()) +
                     " colours, the opening palette needs " + std::to_string(kOpeningColours) +
                     " (entries " + range_text(0, kOpeningColours - 1) + ")");
  } else if (colours.size() > kOpeningColours) {
    warnings.push_back(path + ": warning: " + std::to_string(colours.size()) +
                       " colours; the opening loads the first " + std::to_string(kOpeningColours) +
                       ", the rest are ignored");
  }
}

// An indexed PNG into `image`; any other kind into `rgba`, with `drawn` set.
bool load_png(const Folder& folder, const Manifest& m, const std::string& name, uint32_t width,
              uint32_t height, const std::string& what, IndexedImage& image, RgbaImage& rgba,
              bool& drawn, std::vector<std::string>& errors) {
  const ShownName path = shown_source(m, name);
  std::vector<uint8_t> bytes;
  std::string error;
  if (!read_file_inside(folder, name, kMaxPngFile, bytes, error)) {
    errors.push_back(error);
    return false;
  }
  bool indexed = false;
  if (!decode_any_png(bytes, image, rgba, indexed, error)) {
    errors.push_back(path + ": " + error);
    return false;
  }
  drawn = !indexed;
  const uint32_t w = indexed ? image.width : rgba.width, h = indexed ? image.height : rgba.height;
  if (w != width || h != height) {
    errors.push_back(path + ": " + size_text(w, h) + " pixels, " + what + " must be " +
                     size_text(width, height));
    return false;
  }
  return true;
}

// The opening loads colours 0..111 only; a higher index shows whatever the
// display holds there.
void warn_unloaded(const std::string& path, const IndexedImage& image, uint32_t x0, uint32_t w,
                   const std::string& what, std::vector<std::string>& warnings) {
  size_t count = 0;
  uint32_t fx = 0, fy = 0;
  uint8_t fv = 0;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = x0; x < x0 + w; ++x) {
      const uint8_t v = image.pixels[static_cast<size_t>(y) * image.width + x];
      if (v >= kOpeningColours && count++ == 0) {
        fx = x;
        fy = y;
        fv = v;
      }
    }
  }
  if (count > 0) {
    warnings.push_back(path + ": warning: " + what + " pixel (" + std::to_string(fx) + ", " +
                       std::to_string(fy) + ") is " + std::to_string(fv) + and_more(count) +
                       ", at or above " + std::to_string(kOpeningColours) +
                       ": the opening loads colours " + range_text(0, kOpeningColours - 1) +
                       " only, so it shows an unloaded colour");
  }
}

// The picture palette as the block holds it: entries the PNG lacks are black.
std::vector<Dac6> picture_dac(const IndexedImage& picture) {
  std::vector<Dac6> dac(kPictureColours, Dac6{0, 0, 0});
  for (size_t i = 0; i < picture.palette.size() && i < kPictureColours; ++i)
    dac[i] = dac6_of(picture.palette[i]);
  return dac;
}

// The wipe leaves the whole screen in colour 0, which the picture's palette
// then sets.
void check_picture(const Manifest& m, const IndexedImage& picture,
                   std::vector<std::string>& warnings) {
  if (picture_dac(picture)[0] == Dac6{0, 0, 0}) return;
  warnings.push_back(shown_source(m, *m.picture) + ": warning: palette entry 0 is " +
                     hex_colour(picture.palette[0]) +
                     ", not black: after the wipe the whole screen shows that colour until the"
                     " picture is revealed");
}

// A text colour written as "#rrggbb": the one picture palette entry of that colour.
void find_text_colour(const Manifest& m, const Sources& s, uint8_t& colour,
                      std::vector<std::string>& errors) {
  colour = m.text_colour;
  if (!m.text_rgb || !s.picture_loaded) return;
  const std::vector<size_t> found = entries_of(picture_dac(s.picture), dac6_of(*m.text_rgb));
  const std::string at = m.text_colour_at + "scroller.colour: \"" + hex_colour(*m.text_rgb) + "\"";
  if (found.empty()) {
    errors.push_back(at + ": no entry of " + shown_file_name(*m.picture) +
                     "'s palette holds that colour (image tools may drop colours no pixel uses);"
                     " give one of its colours, or an index 0..255");
  } else if (found.size() > 1) {
    std::string list;
    for (size_t i = 0; i < found.size() && i < 4; ++i)
      list += (i == 0 ? "" : ", ") + std::to_string(found[i]);
    if (found.size() > 4) list += ", ...";
    errors.push_back(
        at + ": the picture's palette holds it at " + std::to_string(found.size()) + " entries (" +
        list + "); give the index instead, for example colour = " + std::to_string(found.front()));
  } else {
    colour = static_cast<uint8_t>(found.front());
  }
}

// Why the scroll text is plain ASCII.
std::string font_glyphs() {
  return "the scroller's font has " + std::to_string(kMaxTextByte + 1) +
         " glyphs, so text bytes must be " + range_text(0, kMaxTextByte);
}

// The scroller's text, inline or from its file, then its limits.
void load_text(const Folder& folder, const Manifest& m, std::vector<uint8_t>& text,
               std::vector<std::string>& errors, std::vector<std::string>& warnings) {
  text.clear();
  std::string error;
  if (m.text) {
    // Characters stand for the bytes of the same value; only ASCII has glyphs.
    size_t at = 0;
    for (size_t n = 0; at < m.text->size(); ++n) {
      char32_t c = 0;
      if (!next_code_point(*m.text, at, c) || c > kMaxTextByte) {
        errors.push_back(m.text_at + "scroller.text: character " + std::to_string(n) + " is " +
                         code_point_text(c) + ", not ASCII: " + font_glyphs());
        text.clear();
        break;
      }
      text.push_back(static_cast<uint8_t>(c));
    }
  } else if (m.text_file) {
    if (!read_file_inside(folder, *m.text_file, kMaxTextFile, text, error)) {
      errors.push_back(error);
      text.clear();
    }
  }
  const std::string name =
      m.text ? shown_path(m.path) + ": scroller.text" : shown_source(m, m.text_file.value_or(""));
  // Editors on Windows may start a UTF-8 file with a byte order mark, which
  // would scroll as three glyphs of nothing in particular.
  if (m.text_file && text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) {
    text.erase(text.begin(), text.begin() + 3);
    warnings.push_back(name +
                       ": note: starts with a UTF-8 byte order mark (bytes EF BB BF, written by"
                       " some editors), which was dropped");
  }
  if (errors.empty() && text.empty() && (m.text || m.text_file)) {
    warnings.push_back(name + ": warning: empty: the scroller scrolls nothing over the picture");
  }
  if (text.size() > kMaxTextLength) {
    errors.push_back(name + ": " + std::to_string(text.size()) + " bytes of text, at most " +
                     std::to_string(kMaxTextLength) + " (one byte is kept for the end mark)");
    return;
  }
  size_t controls = 0, first_control = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] > kMaxTextByte) {
      errors.push_back(name + ": byte " + std::to_string(i) + " is " + hex_text(text[i], 2) +
                       ", not ASCII: " + font_glyphs());
      break;
    }
    if ((text[i] < 0x20 || text[i] == 0x7F) && controls++ == 0) first_control = i;
  }
  if (controls > 0) {
    warnings.push_back(name + ": warning: byte " + std::to_string(first_control) + " is " +
                       hex_text(text[first_control], 2) + and_more(controls) +
                       ", a control character; the scroller draws its font glyph (an editor may"
                       " have added a line break at the end)");
  }
}

// The module, read like every source and then by the music library, which
// refuses what it cannot play.
void load_music(const Folder& folder, const Manifest& m, std::vector<uint8_t>& bytes,
                std::vector<std::string>& errors) {
  const std::string path = shown_source(m, *m.music_file);
  std::string error;
  const ReadResult read =
      read_file_inside(folder, *m.music_file, music::kMaxModuleBytes, bytes, error);
  if (read.error == ReadError::too_large) {
    errors.push_back(path + ": larger than 4 MiB (" + std::to_string(music::kMaxModuleBytes) +
                     " bytes), the most a module may have");
    return;
  }
  if (!read) {
    errors.push_back(error);
    return;
  }
  std::string reason;
  if (!music::Module::read(bytes, reason)) errors.push_back(path + ": " + reason);
}

// "the title banner's", "the balls'"
std::string possessive(const std::string& what) { return what + (what.back() == 's' ? "'" : "'s"); }

// "entries 70 and 71" / "entry 70"
std::string entries_text(const std::vector<int>& entries) {
  return (entries.size() == 1 ? "entry " : "entries ") + runs_text(entries);
}

// Whether an indexed image is an old save of opening.pal that the author
// has since changed at a few entries: the image's palette still agrees with
// it at most entries. Then its indices win. `changed` gets the entries its
// pixels use where the two disagree.
bool carries_old_palette(const IndexedImage& image, const std::vector<Dac6>& opening,
                         ColourZero zero, std::vector<int>& changed) {
  bool used[256] = {};
  for (uint8_t v : image.pixels) used[v] = true;
  size_t same = 0, differ = 0;
  changed.clear();
  for (size_t i = 0; i < image.palette.size() && i < opening.size(); ++i) {
    const bool agrees = dac6_of(image.palette[i]) == opening[i];
    ++(agrees ? same : differ);
    if (!agrees && used[i]) changed.push_back(static_cast<int>(i));
  }
  // Transparency of its own (or, in the balls, anywhere but colour 0) is
  // read by colour instead, which says what is wrong with it.
  for (size_t v = 0; v < image.alpha.size(); ++v) {
    if (used[v] && image.alpha[v] != 255 && !(zero == ColourZero::kTransparent && v == 0))
      return false;
  }
  return !changed.empty() && same > differ;
}

// Banners and balls hold indices into the opening palette. An indexed
// image saved with that palette keeps its indices, even where opening.pal
// has been changed since (the pixels then show the new colours); one an
// image tool renumbered is taken by its colours; any other (truecolour, or
// indexed in colours opening.pal lacks) is drawn in colours of its own,
// which the build places in the image's range of entries.
void take_opening_image(const Manifest& m, const std::string& name,
                        const std::vector<Dac6>& opening, ColourZero zero, IndexedImage& image,
                        bool& drawn, std::vector<std::string>& warnings) {
  if (opening.empty() || drawn || palette_agrees(image, opening, zero)) return;
  const ShownName path = shown_source(m, name);
  const ShownName palette_name = opening_palette_name(m);
  std::vector<int> changed;
  if (carries_old_palette(image, opening, zero, changed)) {
    warnings.push_back(path + ": note: its palette differs from " + palette_name + "'s at " +
                       entries_text(changed) +
                       ", which it uses, and agrees at most others: taken as " + palette_name +
                       " changed since the image was saved, so those pixels keep their indices"
                       " and show " +
                       palette_name + "'s colours (the indices win)");
    return;
  }
  IndexedImage by_colour = image;
  std::string error;
  if (match_by_colour(path, palette_name, opening, zero, by_colour, error)) {
    image = by_colour;
    warnings.push_back(path + ": note: its palette is not " + palette_name +
                       "'s at the indices it uses, but holds only colours of " + palette_name +
                       " (an image tool renumbered it?), so each pixel was taken by its colour"
                       " (the colours win)");
    return;
  }
  drawn = true;
}

// An opening image drawn in colours of its own: its indices made within
// its range, and those entries of the opening palette set to its colours.
void make_opening_image(const Manifest& m, const std::string& name, const std::string& what,
                        EntryRange range, ColourZero zero, const RgbaImage& rgba, bool was_indexed,
                        Sources& s, IndexedImage& image, std::vector<std::string>& errors,
                        std::vector<std::string>& warnings) {
  const ShownName path = shown_source(m, name);
  ColourRoom room;
  room.what = what;
  room.entries = range;
  room.room = "the " + std::to_string(range.last - range.first + 1) + " entries of " + what + " (" +
              range_text(range.first, range.last) + ")";
  room.transparent_zero = zero == ColourZero::kTransparent;
  for (const Rgb8& c : s.opening_colours) room.before.push_back(dac6_of(c));
  // A banner's black (opening.pal's colour 0) stays colour 0, shared by both.
  if (!room.transparent_zero && !room.before.empty()) room.fixed.push_back({0, room.before[0]});
  MadeImage made;
  std::string error;
  if (!make_indexed(path, rgba, room, made, error)) {
    errors.push_back(error);
    return;
  }
  image.width = rgba.width;
  image.height = rgba.height;
  image.pixels = made.pixels;
  std::vector<int> changed;
  for (const auto& [entry, colour] : made.set) {
    if (entry < range.first || entry > range.last) continue;
    if (entry < s.opening_colours.size() && dac6_of(s.opening_colours[entry]) != colour)
      changed.push_back(entry);
    if (entry < s.opening_colours.size()) s.opening_colours[entry] = shown_rgb(colour);
  }
  if (!made.note.empty()) {
    warnings.push_back(made.note);
  } else if (!changed.empty()) {
    const ShownName palette_name = opening_palette_name(m);
    warnings.push_back(
        path + ": note: " +
        (was_indexed ? "in colours " + palette_name + " lacks" : std::string("not indexed")) +
        ", so its colours are its own: they set opening palette " + entries_text(changed) + " (" +
        possessive(what) + " range is " + range_text(range.first, range.last) + ") over " +
        palette_name + "'s");
  }
}

// A picture drawn in colours of its own: a palette made for it, black at
// entry 0 (the wipe leaves the screen in colour 0) and the text colour, when
// given as one, at entry 1 so the scroller finds it.
void make_picture(const Manifest& m, Sources& s, std::vector<std::string>& errors,
                  std::vector<std::string>& warnings) {
  ColourRoom room;
  room.what = "the picture";
  room.room = "the " + std::to_string(kPictureColours) +
              " entries of the picture's palette (black" +
              (m.text_rgb ? " and the text colour" : "") + " among them)";
  room.entries = {0, kPictureColours - 1};
  room.fixed.push_back({0, Dac6{0, 0, 0}});
  if (m.text_rgb && dac6_of(*m.text_rgb) != Dac6{0, 0, 0})
    room.fixed.push_back({1, dac6_of(*m.text_rgb)});
  MadeImage made;
  std::string error;
  if (!make_indexed(shown_source(m, *m.picture), s.picture_rgba, room, made, error)) {
    errors.push_back(error);
    s.picture_loaded = false;
    return;
  }
  s.picture.width = s.picture_rgba.width;
  s.picture.height = s.picture_rgba.height;
  s.picture.pixels = made.pixels;
  s.picture.palette.assign(kPictureColours, Rgb8{0, 0, 0});
  s.picture.alpha.clear();
  for (const auto& [entry, colour] : made.set) s.picture.palette[entry] = shown_rgb(colour);
  if (!made.note.empty()) warnings.push_back(made.note);
  if (!m.text_rgb) {
    warnings.push_back(m.text_colour_at +
                       "scroller.colour: warning: " + std::to_string(m.text_colour) +
                       " is an index into the palette the build"
                       " makes for " +
                       shown_file_name(*m.picture) +
                       " (not indexed), whose entries follow the order its colours first"
                       " appear in; give the colour as \"#rrggbb\"");
  }
}

// Image tools drop colours no pixel uses, and the text colour may be one:
// an entry no pixel uses takes it.
void keep_text_colour(const Manifest& m, IndexedImage& picture,
                      std::vector<std::string>& warnings) {
  if (!m.text_rgb) return;
  if (!entries_of(picture_dac(picture), dac6_of(*m.text_rgb)).empty()) return;
  bool used[kPictureColours] = {};
  for (uint8_t v : picture.pixels) used[v] = true;
  for (size_t e = 1; e < kPictureColours; ++e) {
    if (used[e]) continue;
    if (picture.palette.size() <= e) picture.palette.resize(e + 1, Rgb8{0, 0, 0});
    picture.palette[e] = shown_rgb(dac6_of(*m.text_rgb));
    warnings.push_back(shown_source(m, *m.picture) + ": note: its palette lacks the text colour " +
                       hex_colour(*m.text_rgb) +
                       " (image tools drop colours no pixel uses), so it was put in entry " +
                       std::to_string(e) + ", which no pixel uses");
    return;
  }
}

// One of the opening's images and where its colours go.
struct OpeningPart {
  const std::optional<std::string>& name;
  uint32_t width, height;
  std::string what, what_size;
  EntryRange range;
  ColourZero zero;
  IndexedImage& image;
  RgbaImage& rgba;
  bool& drawn;
  bool loaded = false;
  bool was_indexed = false;
};

// Every file is read from the manifest's folder, opened once, and only if
// it is a regular file inside it (host/files.h: read_file_inside).
void load_sources(const Manifest& m, Sources& s, std::vector<std::string>& errors,
                  std::vector<std::string>& warnings) {
  Folder folder;
  std::string error;
  if (!folder.open(m.folder, false, error)) {
    errors.push_back(error);
    return;
  }
  std::vector<Dac6> opening;
  if (m.palette) {
    const size_t before = errors.size();
    load_opening_palette(folder, m, s.opening_colours, errors, warnings);
    if (errors.size() == before) {
      for (size_t i = 0; i < kOpeningColours; ++i) opening.push_back(dac6_of(s.opening_colours[i]));
    }
  }
  OpeningPart parts[] = {
      {m.title, kTitleWidth, kTitleHeight, "the title banner", "the title banner", kTitleEntries,
       ColourZero::kColour, s.title, s.title_rgba, s.title_drawn},
      {m.credit, kCreditWidth, kCreditHeight, "the credit banner", "the credit banner",
       kCreditEntries, ColourZero::kColour, s.credit, s.credit_rgba, s.credit_drawn},
      {m.balls, kBallImages * kBallWidth, kBallHeight, "the balls",
       "the six " + size_text(kBallWidth, kBallHeight) + " balls side by side", kBallEntries,
       ColourZero::kTransparent, s.balls, s.balls_rgba, s.balls_drawn},
  };
  for (OpeningPart& p : parts) {
    if (!p.name) continue;
    p.loaded = load_png(folder, m, *p.name, p.width, p.height, p.what_size, p.image, p.rgba,
                        p.drawn, errors);
    if (!p.loaded || p.drawn) continue;
    take_opening_image(m, *p.name, opening, p.zero, p.image, p.drawn, warnings);
    if (p.drawn) {
      p.rgba = rgba_of(p.image);
      p.was_indexed = true;
    }
  }
  // Those drawn in colours of their own set their ranges; an image kept by
  // its indices that uses entries of such a range shows those new colours.
  std::vector<bool> made(kOpeningColours, false);
  for (OpeningPart& p : parts) {
    if (!p.loaded || !p.drawn || opening.empty()) continue;
    make_opening_image(m, *p.name, p.what, p.range, p.zero, p.rgba, p.was_indexed, s, p.image,
                       errors, warnings);
    for (uint32_t e = p.range.first; e <= p.range.last; ++e) made[e] = true;
  }
  for (OpeningPart& p : parts) {
    if (!p.loaded || p.drawn) continue;
    const ShownName path = shown_source(m, *p.name);
    if (p.zero == ColourZero::kTransparent) {
      for (uint32_t k = 0; k < kBallImages; ++k) {
        warn_unloaded(path, p.image, k * kBallWidth, kBallWidth, "ball image " + std::to_string(k),
                      warnings);
      }
    } else {
      warn_unloaded(path, p.image, 0, p.width, p.what.substr(4), warnings);
    }
    bool used[256] = {};
    for (uint8_t v : p.image.pixels) used[v] = true;
    std::vector<int> taken;
    for (uint32_t e = 0; e < kOpeningColours; ++e) {
      if (used[e] && made[e] && !(e == 0 && p.zero == ColourZero::kTransparent))
        taken.push_back(static_cast<int>(e));
    }
    if (!taken.empty()) {
      warnings.push_back(path + ": warning: uses opening palette " + entries_text(taken) +
                         ", which another image's own colours now set");
    }
  }
  if (m.picture && load_png(folder, m, *m.picture, kScreenWidth, kScreenHeight, "the picture",
                            s.picture, s.picture_rgba, s.picture_drawn, errors)) {
    s.picture_loaded = true;
    if (s.picture_drawn) {
      make_picture(m, s, errors, warnings);
    } else {
      keep_text_colour(m, s.picture, warnings);
      check_picture(m, s.picture, warnings);
    }
  }
  load_text(folder, m, s.text, errors, warnings);
  if (m.music_file) load_music(folder, m, s.music, errors);
}

// The [raw] bytes and text_index must fit beside the message, balls and
// text the manifest gives.
void check_raw_fits(const Manifest& m, const std::vector<uint8_t>& text,
                    std::vector<std::string>& errors) {
  const Manifest::Raw& raw = m.raw;
  if (raw.text_index != kNoTextYet && raw.text_index >= text.size()) {
    errors.push_back(raw.text_index_at + "raw.text_index: " + std::to_string(raw.text_index) +
                     ", must be " + std::to_string(kNoTextYet) + " or below the text's length " +
                     std::to_string(text.size()));
  }
  // Each room is computed as an unsigned difference: a message or text that
  // is already too long (and reported) leaves no tail to check.
  const size_t message_room = kMaxMessageLength - m.message.size();
  if (raw.message_tail.size() > message_room) {
    errors.push_back(
        raw.message_tail_at + "raw.message_tail: " + std::to_string(raw.message_tail.size()) +
        " bytes, only " + std::to_string(message_room) + " follow the message's \"$\"");
  }
  const size_t positions_room = 2 * (kMaxBalls - m.positions.size());
  if (raw.positions_tail.size() > positions_room) {
    errors.push_back(raw.positions_tail_at +
                     "raw.positions_tail: " + std::to_string(raw.positions_tail.size()) +
                     " bytes, only " + std::to_string(positions_room) + " follow the end mark");
  }
  const size_t text_room = kMaxTextLength - text.size();
  if (raw.text_tail.size() > text_room) {
    errors.push_back(raw.text_tail_at + "raw.text_tail: " + std::to_string(raw.text_tail.size()) +
                     " bytes, only " + std::to_string(text_room) + " follow the text's end mark");
  }
}

// `size` bytes of `standard`, then any [raw] bytes given over them.
void fill(uint8_t* out, size_t size, uint8_t standard, const std::vector<uint8_t>& raw) {
  std::memset(out, standard, size);
  if (!raw.empty()) std::memcpy(out, raw.data(), raw.size());
}

void put_palette(const std::vector<Rgb8>& colours, size_t count, uint8_t* out) {
  for (size_t i = 0; i < count; ++i) {
    const Rgb8 c = i < colours.size() ? colours[i] : Rgb8{0, 0, 0};
    out[3 * i] = dac_from_8bit(c.r);
    out[3 * i + 1] = dac_from_8bit(c.g);
    out[3 * i + 2] = dac_from_8bit(c.b);
  }
}

// Every field, from a manifest and sources that passed all their checks.
void lay_out_block(const Manifest& m, const Sources& s, IntroData& block) {
  const size_t message = m.message.size();
  fill(block.reserved, sizeof block.reserved, kReservedFill, m.raw.reserved);
  if (message > 0) std::memcpy(block.message, m.message.data(), message);
  block.message[message] = kMessageEnd;
  fill(block.message + message + 1, kMessageBytes - message - 1, kMessageTailFill,
       m.raw.message_tail);
  fill(block.strip_area, sizeof block.strip_area, kStripFill, m.raw.strip_area);
  block.text_index.set(m.raw.text_index);
  block.step_counter.set(m.raw.step_counter);
  fill(block.glyph_font_area, sizeof block.glyph_font_area, kGlyphFontAreaFill,
       m.raw.glyph_font_area);

  const size_t balls = m.positions.size();
  for (size_t i = 0; i < balls; ++i) block.positions[i].set(m.positions[i]);
  block.positions[balls].set(kPositionsEnd);
  fill(reinterpret_cast<uint8_t*>(&block.positions[balls + 1]), 2 * (kMaxBalls - balls),
       kPositionsTailFill, m.raw.positions_tail);
  block.ball_frame.set(m.ball_frame);
  put_palette(s.opening_colours, kOpeningColours, block.opening_palette);
  block.ball_direction = m.ball_direction;
  block.turns_left = m.turns_left;
  std::memcpy(block.title_banner, s.title.pixels.data(), sizeof block.title_banner);
  std::memcpy(block.credit_banner, s.credit.pixels.data(), sizeof block.credit_banner);
  // The balls' image holds them side by side; the block, one after another.
  for (uint32_t k = 0; k < kBallImages; ++k) {
    for (uint32_t y = 0; y < kBallHeight; ++y) {
      std::memcpy(block.ball_frames + k * kBallBytes + y * kBallWidth,
                  s.balls.pixels.data() + static_cast<size_t>(y) * s.balls.width + k * kBallWidth,
                  kBallWidth);
    }
  }

  block.scroll_speed.set(m.scroll_speed);
  block.shift_words = shift_words_for(m.scroll_speed);
  block.text_colour = s.text_colour;
  block.scroll_row = m.scroll_row;
  const size_t text = s.text.size();
  if (text > 0) std::memcpy(block.scroll_text, s.text.data(), text);
  block.scroll_text[text] = kTextEnd;
  fill(block.scroll_text + text + 1, kTextBytes - text - 1, kTextTailFill, m.raw.text_tail);
  put_palette(s.picture.palette, kPictureColours, block.picture_palette);
  std::memcpy(block.picture, s.picture.pixels.data(), sizeof block.picture);
}

}  // namespace

bool build_from_manifest(const std::string& manifest_path, IntroData& block,
                         std::vector<std::string>& errors, std::vector<std::string>& warnings,
                         BuildFacts* facts) {
  errors.clear();
  warnings.clear();
  Manifest manifest;
  if (!read_manifest(manifest_path, manifest, errors)) return false;
  if (facts != nullptr) {
    facts->name = manifest.name.value_or("");
    facts->sources = source_paths(manifest);
    facts->word = manifest.word;
    facts->release = manifest.release;
  }
  Sources sources;
  load_sources(manifest, sources, errors, warnings);
  find_text_colour(manifest, sources, sources.text_colour, errors);
  check_raw_fits(manifest, sources.text, errors);
  if (!errors.empty()) return false;

  lay_out_block(manifest, sources, block);
  if (facts != nullptr && manifest.music_file) {
    facts->music = MusicSource{join_path(manifest.folder, *manifest.music_file),
                               std::move(sources.music), manifest.music_start};
  }
  // The block limits again, as the last word: a build never makes a block
  // that check refuses.
  for (const std::string& p : check_block(reinterpret_cast<const uint8_t*>(&block), sizeof block)) {
    errors.push_back(shown_path(manifest_path) + ": the built block breaks a limit: " + p);
  }
  return errors.empty();
}

}  // namespace retrace
