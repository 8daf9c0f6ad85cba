// Sources wherever a block goes, retrace new, and retrace info against
// trace, run as a user would run them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "core/block_limits.h"
#include "formats/sha256.h"
#include "support/run_kit.h"

namespace retrace::testing {
namespace {

namespace fs = std::filesystem;

using Sources = KitTest;

// Output without what names the input, check's "FILE:" and info's "name:",
// and without the music only sources have (check's "; music", info's lines).
std::string without_names(const std::string& out) {
  std::string kept;
  for (std::string line : lines(out)) {
    if (line.rfind("name: ", 0) == 0 || line.rfind("music", 0) == 0 ||
        line.find(" the music") != std::string::npos ||
        line.find(" at music order") != std::string::npos)
      continue;
    const size_t colon = line.find(": valid intro block");
    if (colon != std::string::npos) line = line.substr(colon);
    line = line.substr(0, line.find("; music "));
    kept += line + "\n";
  }
  return kept;
}

const char* const kContentFiles[] = {"intro.toml", "opening.pal", "title.png",  "credit.png",
                                     "balls.png",  "picture.png", "scroll.txt", "tune.xm"};

TEST_F(Sources, AFolderOrAManifestIsBuiltWhereverABlockGoes) {
  const std::string stored = RETRACE_STORED_BLOCK;
  const std::string content = RETRACE_CONTENT_DIR;
  // The same intro, given three ways, gives the same output everywhere.
  // (--dos: the sources' name is a title, which only the DOS player cannot show.)
  const std::string commands[] = {"check", "trace --max-frames 300", "info",
                                  "export --png --frame 250 -o " + path("frame.png"),
                                  "export --dos -o " + path("dos.exe")};
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const CommandResult block = retrace(command + " " + stored);
    ASSERT_EQ(block.status, 0) << block.err;
    const std::string png = slurp(path("frame.png"));
    for (const std::string& sources : {content, content + "/", content + "/intro.toml"}) {
      const CommandResult r = retrace(command + " " + sources);
      EXPECT_EQ(r.status, 0) << sources << ": " << r.err;
      EXPECT_EQ(r.err, "") << sources;
      // check names what it was given, and sources may have a name of
      // their own; the rest is the same bytes.
      EXPECT_EQ(without_names(r.out), without_names(block.out)) << sources;
      EXPECT_EQ(slurp(path("frame.png")), png) << sources;
    }
  }

  // Everything else is a block file, and what is neither says so.
  fs::create_directory(path("empty"));
  fs::copy_file(content + "/intro.toml", path("manifest"));
  fs::copy_file(stored, path("block.toml"));
  spit(path("binary"), std::string("\0\1\2", 3));
  // Build's own lines, warnings included, come from every command.
  fs::create_directory(path("warned"));
  for (const char* f : kContentFiles) fs::copy_file(content + "/" + f, path("warned/") + f);
  spit(path("warned/scroll.txt"), "A text\twith a tab.");
  fs::create_directory(path("broken"));
  for (const char* f : kContentFiles) fs::copy_file(content + "/" + f, path("broken/") + f);
  spit(path("broken/intro.toml"), slurp(path("broken/intro.toml")) + "speed = = 3\n");
  const struct {
    std::string args;
    int status;
    std::string err;
  } cases[] = {
      {"check " + path("empty"), 1, path("empty") + ": is a folder with no intro.toml in it"},
      {"build " + path("empty") + " -o " + path("out"), 1, "is a folder with no intro.toml"},
      {"check " + path("manifest"), 1, "must be exactly 81028; it looks like text: sources are"},
      {"check " + content + "/scroll.txt", 1, "it looks like text"},
      {"play " + path("block.toml"), 1, "block.toml: looks like an intro block, not a TOML"},
      {"build " + stored + " -o " + path("out"), 1, "looks like an intro block, not a TOML"},
      {"build " + path("binary") + " -o " + path("out"), 1, "looks like an intro block"},
      {"trace --max-frames 1 " + path("warned"), 0, "warning: "},
      {"check " + path("broken"), 1, "intro.toml:"},
      {"export --exe " + path("broken") + " -o " + path("out"), 1, "intro.toml:"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.args);
    const CommandResult r = retrace(t.args);
    EXPECT_EQ(r.status, t.status) << r.err;
    EXPECT_NE(r.err.find(t.err), std::string::npos) << r.err;
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_FALSE(fs::exists(path("out")));
  }
  // Exactly build's messages, each after its own command's name (build
  // then names the block it wrote).
  const auto after = [](const std::string& command, const std::string& err) {
    std::string rest;
    for (const std::string& l : lines(err)) {
      EXPECT_EQ(l.rfind(command + ": ", 0), 0u) << l;
      rest += l.substr(command.size() + 2) + "\n";
    }
    return rest;
  };
  EXPECT_EQ(after("retrace check", retrace("check " + path("broken")).err),
            after("retrace build", retrace("build " + path("broken") + " -o " + path("out")).err));
  EXPECT_EQ(after("retrace check", retrace("check " + path("warned")).err),
            lines(after("retrace build",
                        retrace("build " + path("warned") + " -o " + path("out")).err))[0] +
                "\n");
  // A folder builds as its manifest does.
  ASSERT_EQ(retrace("build " + content + " -o " + path("built.block")).status, 0);
  EXPECT_EQ(slurp(path("built.block")), slurp(stored));
}

TEST_F(Sources, NewWritesAStarterThatBuildsAndRefusesAFolderInUse) {
  const std::string dir = path("mine");
  const CommandResult r = retrace("new " + dir);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"README.txt", "balls.png", "credit.png", "intro.toml",
                                             "opening.pal", "picture.png", "scroll.txt",
                                             "title.png", "tune.xm"}));
  // Our own sources: the files as they are, the manifest with a header of
  // its own; they build to the stored block and play as they stand.
  for (const char* f : kContentFiles) {
    if (std::string(f) != "intro.toml") {
      EXPECT_EQ(slurp(dir + "/" + f), slurp(std::string(RETRACE_CONTENT_DIR) + "/" + f)) << f;
    }
  }
  ASSERT_EQ(retrace("build " + dir + " -o " + path("new.block")).status, 0);
  EXPECT_EQ(slurp(path("new.block")), slurp(RETRACE_STORED_BLOCK));
  // Its commented [release] example, uncommented, is taken as it stands.
  std::string manifest = slurp(dir + "/intro.toml");
  const size_t example = manifest.find("\n# [release]\n");
  ASSERT_NE(example, std::string::npos);
  std::string uncommented = manifest.substr(0, example + 1);
  for (const std::string& l : lines(manifest.substr(example + 1)))
    uncommented += l.substr(l.rfind("# ", 0) == 0 ? 2 : 0) + "\n";
  spit(dir + "/intro.toml", uncommented);
  const CommandResult released = retrace("check " + dir);
  EXPECT_EQ(released.status, 0) << released.err;
  EXPECT_EQ(released.err, "");
  const std::string readme = slurp(dir + "/README.txt");
  for (const char* word :
       {"intro.toml", "opening.pal", "title.png", "credit.png", "balls.png", "picture.png",
        "scroll.txt", "tune.xm", "retrace play .", "retrace play . --watch", "retrace export"}) {
    EXPECT_NE(readme.find(word), std::string::npos) << word;
  }

  // A folder in use is refused and left as it was; an empty one is fine.
  spit(dir + "/scroll.txt", "mine");
  fs::create_directory(path("empty"));
  spit(path("file"), "");
  const struct {
    std::string dir;
    int status;
    const char* err;
  } cases[] = {
      {dir, 1, "the folder is not empty"},
      {path("file"), 1, "is not a folder"},
      {path("none/deeper"), 1, "its parent folder does not exist"},
      {path("empty"), 0, "wrote 9 files"},
  };
  for (const auto& t : cases) {
    const CommandResult n = retrace("new " + t.dir);
    EXPECT_EQ(n.status, t.status) << t.dir << ": " << n.err;
    EXPECT_NE(n.err.find(t.err), std::string::npos) << n.err;
    EXPECT_EQ(lines(n.err).size(), 1u) << n.err;
  }
  EXPECT_EQ(slurp(dir + "/scroll.txt"), "mine");
  EXPECT_FALSE(fs::exists(path("none")));
  EXPECT_EQ(retrace("check " + path("empty")).status, 0);
}

// The first number after `"name":{"retrace` (or `"retraces`) in info's JSON.
uint32_t json_retrace(const std::string& json, const std::string& name) {
  std::string flat;
  for (char c : json)
    if (c != ' ' && c != '\n') flat += c;
  std::smatch m;
  const std::regex re("\"" + name + "\":\\{\"retraces?\":([0-9]+),\"seconds\":[0-9.]+\\}");
  return std::regex_search(flat, m, re) ? static_cast<uint32_t>(std::stoul(m[1])) : 0;
}

TEST_F(Sources, InfoTimelineIsWhatTraceShows) {
  struct Variant {
    const char* what;
    std::function<void(IntroData&)> change;
  };
  const Variant variants[] = {
      {"the test block", [](IntroData&) {}},
      {"no turns", [](IntroData& b) { b.turns_left = 0; }},
      {"3 turns from a falling frame 2",
       [](IntroData& b) {
         b.turns_left = 3;
         b.ball_frame.set(2);
         b.ball_direction = kFalling;
       }},
      {"speed 8, two letters",
       [](IntroData& b) {
         set_speed(b, 8);
         set_text(b, "Hi");
       }},
      {"speed 4, a long text",
       [](IntroData& b) {
         set_speed(b, 4);
         std::string text;
         for (int i = 0; text.size() < 300; ++i) text += std::to_string(i * 7919) + " ";
         set_text(b, text);
       }},
      {"speed 0", [](IntroData& b) { set_speed(b, 0); }},
  };
  std::vector<std::pair<std::string, std::string>> blocks;  // what, file
  for (const Variant& v : variants) {
    auto b = make_test_block();
    v.change(*b);
    blocks.push_back({v.what, write_block(*b, "variant" + std::to_string(blocks.size()))});
  }
  blocks.push_back({"the stored block", RETRACE_STORED_BLOCK});
  for (const auto& [what, file] : blocks) {
    SCOPED_TRACE(what);
    const CommandResult info = retrace("info --json " + file);
    ASSERT_EQ(info.status, 0) << info.err;
    const uint32_t wipe = json_retrace(info.out, "wipe"), reveal = json_retrace(info.out, "reveal"),
                   scroller = json_retrace(info.out, "scroller"),
                   pass = json_retrace(info.out, "text_pass");
    EXPECT_EQ(json_retrace(info.out, "opening"), 1u) << info.out;
    ASSERT_GT(scroller, 0u) << info.out;
    const std::string block = slurp(file);
    const auto& b = *reinterpret_cast<const IntroData*>(block.data());
    const uint32_t frames = scroller + 3 * pass + kStripWidth;
    const CommandResult trace =
        retrace("trace --max-frames " + std::to_string(frames) + " " + file);
    ASSERT_EQ(trace.status, 0) << trace.err;
    std::vector<std::string> screen{""}, dac{""};  // by frame, from 1
    for (const std::string& line : lines(trace.out)) {
      char s[65], d[65];
      if (std::sscanf(line.c_str(), "frame %*u %64s %64s", s, d) == 2) {
        screen.push_back(s);
        dac.push_back(d);
      }
    }
    ASSERT_EQ(screen.size(), frames + 1u);
    const auto first = [&](const std::vector<std::string>& v, const std::string& hash) {
      for (uint32_t k = 1; k < v.size(); ++k)
        if (v[k] == hash) return k;
      return 0u;
    };
    // The reveal: the first frame in the picture's palette. The scroller:
    // the first showing the whole picture, before any text.
    EXPECT_EQ(reveal, first(dac, sha256_hex(b.picture_palette, sizeof b.picture_palette)));
    EXPECT_EQ(scroller, first(screen, sha256_hex(b.picture, sizeof b.picture)));
    // The wipe: the first band it clears (rows 0..3) is black all through
    // the opening, so its first retrace is the first that changes nothing,
    // while every step of the opening shows another ball image.
    uint32_t unchanged = 1;
    while (unchanged < frames && screen[unchanged] != screen[unchanged + 1]) ++unchanged;
    EXPECT_EQ(wipe, unchanged);
    // One pass of the text: the screen's period once the strip is full.
    if (b.scroll_speed.get() == 0) {
      EXPECT_EQ(pass, 0u);
      for (uint32_t k = scroller + 2; k <= frames; ++k) ASSERT_EQ(screen[k], screen[k - 1]) << k;
      continue;
    }
    const uint32_t from = scroller + kStripWidth;
    const auto period = [&](uint32_t p) {
      for (uint32_t k = from; k < from + p; ++k)
        if (screen[k] != screen[k + p]) return false;
      return true;
    };
    EXPECT_TRUE(period(pass)) << pass;
    for (uint32_t p = 1; p < pass; ++p) ASSERT_FALSE(period(p)) << "a shorter period: " << p;
  }
  // The words, once: retrace, time from the start, and the rest at a glance.
  const CommandResult text = retrace("info " + std::string(RETRACE_STORED_BLOCK));
  const auto out = lines(text.out);
  ASSERT_GE(out.size(), 5u) << text.out;
  EXPECT_EQ(out[0], "opening   starts at retrace 1, 0.00 s");
  EXPECT_NE(text.out.find("balls: 30, turns 8\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("colour 12 (#"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("message: \"Glimmerwork"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("balls    uses opening palette entries "), std::string::npos);
}

}  // namespace
}  // namespace retrace::testing
