// retrace info: what an author wants to know of an intro at a glance.
#include <toml++/toml.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/block_limits.h"
#include "formats/block_check.h"
#include "formats/colour_match.h"
#include "formats/manifest.h"
#include "formats/message_text.h"
#include "formats/number_text.h"
#include "formats/png_io.h"
#include "kit/commands.h"
#include "kit/flash_check.h"
#include "kit/intro_input.h"
#include "kit/intro_music.h"
#include "kit/timeline.h"
#include "platform/retrace_clock.h"
#include "platform/vga.h"

namespace retrace {

namespace {

// One drawn element of the intro and the palette indices its pixels use, as both the text and the
// JSON list them.
struct Usage {
  const char* name;
  const char* palette;  // which palette the indices are in
  std::vector<int> entries;
};

// Marks each index seen in a table, then reads the table in order, so the result is rising and
// free of duplicates. With transparent_zero, index 0 is left out because it is not drawn: pixels
// 0, 3, 3, 1 give 1 and 3.
std::vector<int> entries_of(const uint8_t* pixels, size_t size, bool transparent_zero) {
  bool used[256] = {};
  for (size_t i = 0; i < size; ++i) used[pixels[i]] = true;
  if (transparent_zero) used[0] = false;
  std::vector<int> out;
  for (int i = 0; i < 256; ++i)
    if (used[i]) out.push_back(i);
  return out;
}

// The sizes come from sizeof, so these members must stay arrays: a pointer would shrink the scan
// to a few bytes. The names are also the keys under "palette_entries" in the JSON.
std::vector<Usage> palette_usage(const IntroData& b) {
  return {
      {"title", "opening", entries_of(b.title_banner, sizeof b.title_banner, false)},
      {"credit", "opening", entries_of(b.credit_banner, sizeof b.credit_banner, false)},
      {"balls", "opening", entries_of(b.ball_frames, sizeof b.ball_frames, true)},
      {"picture", "picture", entries_of(b.picture, sizeof b.picture, false)},
  };
}

std::string text_rgb(const IntroData& b) {
  // A register takes three bytes, so colour 5 starts at byte 15; only that one entry is converted.
  // The index must lie inside picture_palette.
  return hex_colour(dac_palette(&b.picture_palette[3 * b.text_colour], 1)[0]);
}

// The order must match the starts arrays in music_positions and print_text, since the loops index
// both with the same number. The spellings match what phase_at returns, so a script can compare a
// flash's phase with the timeline's keys.
const char* const kPhases[] = {"opening", "wipe", "reveal", "scroller"};

// Where the music is as each phase starts; nothing for a phase before it.
std::vector<std::optional<music::Position>> music_positions(const IntroMusic& m,
                                                            const Timeline& t) {
  const uint32_t starts[] = {t.opening, t.wipe, t.reveal, t.scroller};
  std::vector<uint64_t> samples;
  // Phases before the music are skipped here, because s - m.retrace is unsigned and would wrap to
  // a huge number. A phase that starts on the music's own retrace is kept, with a difference of 0.
  for (uint32_t s : starts)
    if (s >= m.retrace) samples.push_back(music::first_sample(s - m.retrace));
  const std::vector<music::Position> at = music::positions_at(m.module, samples);
  std::vector<std::optional<music::Position>> out;
  size_t next = 0;
  // Repeats the test used to collect the samples, so next stays in step with them. When the music
  // starts at the reveal, the result is empty, empty, at[0], at[1]: one entry for each phase,
  // which the callers index by phase.
  for (uint32_t s : starts) {
    if (s >= m.retrace) {
      out.emplace_back(at[next++]);
    } else {
      out.emplace_back();
    }
  }
  return out;
}

void print_music_text(const IntroMusic& m, const Timeline& t) {
  const music::ModuleInfo& i = m.module.info();
  // The strings made inside the call live until printf returns, so their c_str() pointers stay
  // valid just long enough.
  std::printf("music: %s, %s (%s), \"%s\", %d channels, %d positions, %.2f s a pass\n",
              shown_path(m.file).c_str(), music::format_name(i.format), i.tracker.c_str(),
              ShownName(i.title).c_str(), i.channels, i.length, i.pass_ms / 1000.0);
  std::printf("music starts at retrace %u (%s), %.2f s\n", m.retrace, m.start.c_str(),
              retrace_seconds(m.retrace));
  const std::vector<std::optional<music::Position>> at = music_positions(m, t);
  for (size_t p = 0; p < 4; ++p) {
    if (at[p]) {
      std::printf("%-9s starts at music order %d (pattern %d), row %d\n", kPhases[p], at[p]->order,
                  at[p]->pattern, at[p]->row);
    } else {
      std::printf("%-9s starts before the music\n", kPhases[p]);
    }
  }
}

// Carries the facts of print_music_text plus the pattern count. A phase that starts before the
// music has no key in "timeline", where the text prints a line saying so.
toml::table music_json(const IntroMusic& m, const Timeline& t) {
  const music::ModuleInfo& i = m.module.info();
  toml::table positions;
  const std::vector<std::optional<music::Position>> at = music_positions(m, t);
  for (size_t p = 0; p < 4; ++p) {
    if (!at[p]) continue;
    positions.insert(
        kPhases[p],
        toml::table{{"order", at[p]->order}, {"pattern", at[p]->pattern}, {"row", at[p]->row}});
  }
  // The start's seconds are rounded to the millisecond in the same way as ms in print_json, so
  // they agree with the timeline when the music starts with a phase.
  return toml::table{
      {"file", m.file},
      {"format", music::format_name(i.format)},
      {"tracker", i.tracker},
      {"title", i.title},
      {"channels", i.channels},
      {"length", i.length},
      {"patterns", i.patterns},
      {"pass_seconds", i.pass_ms / 1000.0},
      {"start", toml::table{{"retrace", static_cast<int64_t>(m.retrace)},
                            {"seconds", static_cast<double>(static_cast<int64_t>(
                                            retrace_seconds(m.retrace) * 1000 + 0.5)) /
                                            1000},
                            {"as", m.start}}},
      {"timeline", positions},
  };
}

// Prints the report for people, one fact a line. The name, word and music lines appear only when
// the input has them.
void print_text(const IntroData& b, const IntroInput& in, const Timeline& t) {
  if (!in.name.empty()) std::printf("name: %s\n", in.name.c_str());
  const uint32_t starts[] = {t.opening, t.wipe, t.reveal, t.scroller};
  for (size_t i = 0; i < 4; ++i)
    std::printf("%-9s starts at retrace %u, %.2f s\n", kPhases[i], starts[i],
                retrace_seconds(starts[i]));
  if (t.text_pass > 0) {
    // A pass is a length, not a retrace number, so its seconds come straight from the rate: at
    // 70,000 mHz, 700 retraces would be 10.00 s. Multiplying by 1000.0 keeps the sum in floating
    // point, where it cannot overflow.
    std::printf("one pass of the text: %u retraces, %.2f s\n", t.text_pass,
                t.text_pass * 1000.0 / kRetraceMilliHz);
  } else {
    std::printf("one pass of the text: never (speed 0, the text does not move)\n");
  }
  std::printf("balls: %zu, turns %u\n", ball_count(b), b.turns_left);
  // A word's layout, to paste into the manifest in its place and move balls by hand.
  if (!in.word.empty()) {
    // Builds only the inner pairs, such as [10, 5], [20, 5]; the outer brackets come from the
    // printf format.
    std::string list;
    for (size_t i = 0; i < ball_count(b); ++i) {
      // A position is an offset into the screen, row times width plus column. With a width of 320,
      // offset 6500 becomes x 100, y 20.
      const uint32_t o = b.positions[i].get();
      list += (i == 0 ? "[" : ", [") + std::to_string(o % kScreenWidth) + ", " +
              std::to_string(o / kScreenWidth) + "]";
    }
    std::printf("word %s lays them out as: positions = [%s]\n", ("\"" + in.word + "\"").c_str(),
                list.c_str());
  }
  std::printf("text: %zu bytes, speed %u, row %u, colour %u (%s)\n", text_length(b),
              b.scroll_speed.get(), b.scroll_row, b.text_colour, text_rgb(b).c_str());
  std::printf("message: %s\n", toml_string_from_cp437(b.message, message_length(b)).c_str());
  for (const Usage& u : palette_usage(b))
    std::printf("%-8s uses %s palette entries %s (%zu)\n", u.name, u.palette,
                runs_text(u.entries).c_str(), u.entries.size());
  if (const std::optional<IntroMusic> m = intro_music(in.music, t)) print_music_text(*m, t);
}

// The count argument is the key: "retrace" for a point in time, "retraces" for a length such as
// the text pass.
toml::table moment(uint32_t retraces, double seconds, const char* count) {
  return toml::table{{count, static_cast<int64_t>(retraces)}, {"seconds", seconds}};
}

void print_json(const IntroData& b, const IntroInput& in, const Timeline& t,
                const std::vector<FlashFinding>& flashes) {
  // Seconds to the millisecond: what a script wants, and stable in print.
  const auto ms = [](double s) {
    // Adds half a millisecond and cuts off the rest, which rounds correctly for values of zero or
    // more: 2.34567 becomes 2346.17, then 2346, then 2.346. The flash area goes through it too,
    // for three decimals.
    return static_cast<double>(static_cast<int64_t>(s * 1000 + 0.5)) / 1000;
  };
  toml::table timeline{
      {"opening", moment(t.opening, ms(retrace_seconds(t.opening)), "retrace")},
      {"wipe", moment(t.wipe, ms(retrace_seconds(t.wipe)), "retrace")},
      {"reveal", moment(t.reveal, ms(retrace_seconds(t.reveal)), "retrace")},
      {"scroller", moment(t.scroller, ms(retrace_seconds(t.scroller)), "retrace")},
      {"text_pass", moment(t.text_pass, ms(t.text_pass * 1000.0 / kRetraceMilliHz), "retraces")},
  };
  toml::table palettes;
  for (const Usage& u : palette_usage(b)) {
    toml::array a;
    for (int e : u.entries) a.push_back(e);
    palettes.insert(u.name, toml::table{{"palette", u.palette}, {"entries", a}});
  }
  // Holds the keys that are present for any intro. The message goes in as plain UTF-8, because the
  // JSON formatter does its own quoting and escaping. Name, music and word are inserted later,
  // only when there is something to say.
  toml::table root{
      {"timeline", timeline},
      {"balls", static_cast<int64_t>(ball_count(b))},
      {"turns", b.turns_left},
      {"text",
       toml::table{{"length", static_cast<int64_t>(text_length(b))},
                   {"speed", b.scroll_speed.get()},
                   {"row", b.scroll_row},
                   {"colour", toml::table{{"index", b.text_colour}, {"rgb", text_rgb(b)}}}}},
      {"message", utf8_from_cp437(b.message, message_length(b))},
      {"palette_entries", palettes},
  };
  if (!in.name.empty()) root.insert("name", in.name);
  toml::array flash_list;
  for (const FlashFinding& f : flashes) {
    flash_list.push_back(toml::table{
        {"kind", f.kind == FlashFinding::Kind::kRed ? "red" : "general"},
        {"per_second", f.per_second},
        {"area", ms(f.area)},
        {"phase", phase_at(f.first, t)},
        {"from", moment(f.first, ms(retrace_seconds(f.first)), "retrace")},
        {"to", moment(f.last, ms(retrace_seconds(f.last)), "retrace")},
        {"warning", flash_warning(f, t)},
    });
  }
  // Inserted even when empty, so a script can read the key without testing for it.
  root.insert("flashes", flash_list);
  if (const std::optional<IntroMusic> m = intro_music(in.music, t))
    root.insert("music", music_json(*m, t));
  if (!in.word.empty()) {
    toml::array positions;
    for (size_t i = 0; i < ball_count(b); ++i) {
      const uint32_t o = b.positions[i].get();
      positions.push_back(toml::array{static_cast<int64_t>(o % kScreenWidth),
                                      static_cast<int64_t>(o / kScreenWidth)});
    }
    root.insert("word", toml::table{{"text", in.word}, {"positions", positions}});
  }
  // toml::table keeps its keys sorted, so the order of the inserts above does not show in the
  // output.
  std::ostringstream out;
  out << toml::json_formatter{root} << "\n";
  std::fputs(out.str().c_str(), stdout);
}

}  // namespace

void add_info_command(CLI::App& app, int& status) {
  auto* cmd = app.add_subcommand(
      "info", "Show an intro's timeline, balls, text, message and the palette entries it uses");
  // The options write into these while the command line is parsed, after this function has
  // returned; the callback's copies of the pointers keep them alive. status is captured by
  // reference, so the caller's variable must outlive the parse.
  auto path = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  cmd->add_option("BLOCK", *path, kBlockArgument)->required();
  cmd->add_flag("--json", *json, "print the same as one JSON object, for scripts");
  cmd->footer(
      "The timeline gives the retrace (numbered as trace numbers them) at which each phase\n"
      "starts and its time from the start, found by playing the intro headless with no key;\n"
      "frame K of a phase that starts at K is the screen just before the phase draws. One\n"
      "pass of the text is the text and the space after it going by once (0 retraces in the\n"
      "JSON when the text does not move).\n"
      "With [music] in the sources: the module's format, title, channels, positions (the\n"
      "order list's length) and one pass's length, the retrace its music starts at, and\n"
      "the music's order, pattern and row as each phase starts.\n" +
      std::string(kFlashRule) + "In the JSON, \"flashes\" lists the same (empty when none).\n" +
      kSourcesRule);
  cmd->callback([path, json, &status] {
    // On the heap, because IntroData holds its picture and banners inline and would take a lot of
    // stack.
    auto block = std::make_unique<IntroData>();
    IntroInput input;
    if (!load_intro_or_report("retrace info", *path, *block, &input)) {
      status = kExitFailed;
      return;
    }
    // Must come before the flash count, which uses the timeline to decide how many frames to play
    // and the warnings use to name the phase.
    const Timeline t = intro_timeline(*block);
    const std::vector<FlashFinding> flashes = intro_flashes(*block, t);
    // Reported for both output forms, and before either prints; the JSON repeats each warning
    // beside its numbers.
    for (const FlashFinding& f : flashes) report("retrace info", flash_warning(f, t));
    if (*json) {
      print_json(*block, input, t, flashes);
    } else {
      print_text(*block, input, t);
    }
    // Output may still sit in the stdio buffer, so a full disk or closed pipe can show up only at
    // this flush; the exit status then tells a script that the report is incomplete.
    status = std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
  });
}

}  // namespace retrace
