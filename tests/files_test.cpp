// Files read and written safely: whole or not at all, devices in place,
// links followed only where the user named them, every failure naming the
// file. (/dev/stdout, which needs the kit's program, is in
// font_command_test.cpp.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/intro_data.h"
#include "formats/block_file.h"
#include "host/files.h"
#include "host/paths.h"
#include "support/temp_folder.h"
#include "support/text_files.h"

namespace retrace::testing {
namespace {

namespace fs = std::filesystem;

// Exercises the file reading and writing helpers against a real temporary folder. A test sets up
// files, links, FIFOs or folders, calls a helper, then checks three things: the result, the
// wording of the error, and what is left on disk. The fixture's own methods look at the folder
// through the standard library, not through the helpers under test, so a stray temporary or a
// changed mode shows up. The closing test needs no folder, because it checks only how paths and
// messages are put into text.
class Files : public TempFolder {
 protected:
  // Counts by walking from the first entry to the default-constructed end iterator. Hidden names
  // count too, so a forgotten dot-prefixed temporary raises the number; the contents of subfolders
  // do not.
  size_t entries() const {
    return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  // A set makes the comparison independent of the order in which the directory is listed. Links
  // are listed under their own names, and "." gives the test folder itself.
  std::set<std::string> names(const std::string& folder) const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(path(folder))) out.insert(e.path().filename());
    return out;
  }
  // stat follows links, so for a link this is the mode of its target. The mask 07777 drops the
  // file type and keeps the permission, set-id and sticky bits.
  static unsigned mode_of(const std::string& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return st.st_mode & 07777;
  }
};

TEST_F(Files, SaveReplacesWholeAndLeavesNoTemporary) {
  std::string error;
  ASSERT_TRUE(save_user_file(path("out.bin"), {1, 2, 3}, error)) << error;
  // The second content is shorter than the first, so writing over the old bytes without truncating
  // would leave {4, 2, 3}.
  ASSERT_TRUE(save_user_file(path("out.bin"), {4}, error)) << error;
  std::vector<uint8_t> back;
  ASSERT_TRUE(read_file(path("out.bin"), 100, back, error));
  EXPECT_EQ(back, std::vector<uint8_t>{4});
  EXPECT_EQ(entries(), 1u);
}

TEST_F(Files, FailuresNameTheFileAndLeaveNothing) {
  std::string error;
  EXPECT_FALSE(save_user_file(path("missing/out.bin"), {1}, error));
  EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
  fs::create_directory(path("folder"));
  EXPECT_FALSE(save_user_file(path("folder"), {1}, error));
  EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
  // The one entry is the folder made above: the missing parent was not created, and neither
  // refusal left a temporary behind.
  EXPECT_EQ(entries(), 1u);

  std::vector<uint8_t> bytes;
  EXPECT_FALSE(read_file(path("nothing"), 10, bytes, error));
  EXPECT_NE(error.find("nothing: no such file"), std::string::npos) << error;
  EXPECT_FALSE(read_file(path("folder"), 10, bytes, error));
  EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
}

TEST_F(Files, ReadingSaysWhyItFailed) {
  std::string error;
  std::vector<uint8_t> bytes;
  fs::create_directory(path("folder"));
  ASSERT_TRUE(save_user_file(path("four"), {1, 2, 3, 4}, error)) << error;
  EXPECT_EQ(read_file(path("nothing"), 10, bytes, error).error, ReadError::missing);
  EXPECT_EQ(read_file(path("folder"), 10, bytes, error).error, ReadError::not_a_file);
  // The limit is inclusive: four bytes are refused with a limit of 3 and accepted with a limit of
  // 4.
  EXPECT_EQ(read_file(path("four"), 3, bytes, error).error, ReadError::too_large);
  EXPECT_TRUE(read_file(path("four"), 4, bytes, error)) << error;
  // Only a regular file, through a link or not; a FIFO without waiting for a writer.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  // /dev/zero never ends, so it has to be turned down by its type and not by reading up to the
  // limit. The message names the link as the caller gave it, not the device.
  fs::create_symlink("/dev/zero", path("zero"));
  fs::create_symlink("four", path("link"));
  EXPECT_TRUE(read_regular_file(path("link"), "rule", 4, bytes, error)) << error;
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
  // The caller's "rule" text ends the message for a FIFO or a device, where the kind of file is
  // the problem; a folder or a missing name is reported without it.
  const std::pair<const char*, const char*> irregular[] = {
      {"fifo", "fifo: is a FIFO, not a regular file; rule"},
      {"zero", "zero: is a device, not a regular file; rule"},
      {"folder", "folder: is a folder, not a file"},
      {"nothing", "nothing: no such file"},
  };
  for (const auto& [name, says] : irregular) {
    EXPECT_FALSE(read_regular_file(path(name), "rule", 10, bytes, error)) << name;
    // Position 0 means the message begins with the full path, so a prefix before the file name
    // would fail here.
    EXPECT_EQ(error.find(path(says)), 0u) << error;
  }
  // A block file too long to read is refused for its size by that kind, whatever the message.
  ASSERT_TRUE(save_user_file(path("long.block"), std::vector<uint8_t>(kIntroDataSize + 2), error));
  auto block = std::make_unique<IntroData>();
  EXPECT_FALSE(load_block(path("long.block"), *block, error));
  EXPECT_EQ(error, path("long.block") + ": size: more than 81028 bytes, must be exactly 81028");
}

TEST_F(Files, DevicesAreWrittenInPlace) {
  std::string error;
  EXPECT_TRUE(save_user_file("/dev/null", {1, 2}, error)) << error;
  // Opening /dev/full works but writing to it fails with "no space left", which makes it a test of
  // errors that appear only at the write.
  EXPECT_FALSE(save_user_file("/dev/full", {1, 2}, error));
  EXPECT_NE(error.find("no space left"), std::string::npos) << error;
  struct stat st {};
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  // Still a character device: the save did not rename a regular file over the node.
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Only character devices and FIFOs are written where they stand: a block
// device is a disk, whose first bytes the output would overwrite.
TEST_F(Files, BlockDevicesAndSocketsAreNeverWritten) {
  // The argument is the file type bits of a mode. A null result means the type may be written;
  // otherwise the result is the reason, worded for the user.
  EXPECT_EQ(unwritable_output(S_IFCHR), nullptr);
  EXPECT_EQ(unwritable_output(S_IFIFO), nullptr);
  EXPECT_EQ(unwritable_output(S_IFREG), nullptr);
  // This has to be an ASSERT, since the next line builds a std::string from the pointer and that
  // is undefined for null.
  ASSERT_NE(unwritable_output(S_IFBLK), nullptr);
  EXPECT_NE(std::string(unwritable_output(S_IFBLK)).find("is a block device"), std::string::npos);
  EXPECT_NE(unwritable_output(S_IFSOCK), nullptr);
  // A node of a device no driver serves, so nothing is at stake if it is opened.
  if (::mknod(path("disk").c_str(), S_IFBLK | 0600, ::makedev(240, 0)) != 0)
    GTEST_SKIP() << "making a block device node needs root";
  fs::create_symlink(path("disk"), path("to-disk"));
  std::string error;
  for (const char* name : {"disk", "to-disk"}) {
    EXPECT_FALSE(save_user_file(path(name), {1, 2}, error)) << name;
    // The message is the name as given plus the reason, so a link to the disk is reported under
    // the link's own name.
    EXPECT_EQ(error, path(name) + ": " + unwritable_output(S_IFBLK));
    EXPECT_TRUE(fs::is_block_file(path(name))) << name;
  }
  EXPECT_EQ(names("."), (std::set<std::string>{"disk", "to-disk"}));
}

TEST_F(Files, CommandNamedOutputsNeverFollowALink) {
  // A link planted where the command writes: refused, or replaced by the
  // file; what it points to is never touched.
  spit(path("secret"), "mine");
  // Mode 0600 differs from the usual mode of a new file, so a save that reached the target through
  // the link and set its mode would be noticed below.
  fs::permissions(path("secret"), fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directory(path("out"));
  fs::create_symlink(path("secret"), path("out/scroll.txt"));
  ASSERT_EQ(::mkfifo(path("out/pipe").c_str(), 0600), 0);
  Folder out;
  std::string error;
  ASSERT_TRUE(out.open(path("out"), false, error)) << error;
  EXPECT_FALSE(save_command_file(out, "scroll.txt", {'x'}, AtLink::kRefuse, error));
  EXPECT_EQ(error, path("out/scroll.txt") + ": is a link to " + path("secret") +
                       ", not a regular file; it is not written through or over: remove it first");
  // A FIFO is refused without being opened (which would wait for a reader).
  EXPECT_FALSE(save_command_file(out, "pipe", {'x'}, AtLink::kRefuse, error));
  EXPECT_NE(error.find("is a FIFO"), std::string::npos) << error;
  // With kReplace the link itself gives way to a regular file of the same name. The checks that
  // follow confirm that the target kept both its bytes and its mode.
  EXPECT_TRUE(save_command_file(out, "scroll.txt", {'x'}, AtLink::kReplace, error)) << error;
  EXPECT_FALSE(fs::is_symlink(path("out/scroll.txt")));
  EXPECT_EQ(slurp(path("out/scroll.txt")), "x");
  EXPECT_EQ(slurp(path("secret")), "mine");
  EXPECT_EQ(mode_of(path("secret")), 0600u);
  EXPECT_EQ(names("out"), (std::set<std::string>{"pipe", "scroll.txt"}));
  // The user's own name keeps following a link to a regular file.
  ASSERT_TRUE(save_user_file(path("real.bin"), {1}, error));
  fs::create_symlink(path("real.bin"), path("link.bin"));
  ASSERT_TRUE(save_user_file(path("link.bin"), {2, 3}, error)) << error;
  EXPECT_TRUE(fs::is_symlink(path("link.bin")));
  // Two bytes in the real file, which held one, prove that the save went through the link.
  EXPECT_EQ(fs::file_size(path("real.bin")), 2u);
}

TEST_F(Files, ReplacedFilesKeepTheirModeAndNewOnesTakeTheUmask) {
  std::string error;
  // The umask belongs to the whole process, so the old one is kept to be put back. With 022, a new
  // file asked for as 0666 becomes 0644.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(save_user_file(path("new"), {1}, error)) << error;
  EXPECT_EQ(mode_of(path("new")), 0644u);
  ASSERT_TRUE(save_user_file(path("program"), {1}, error, {true, 0755})) << error;
  EXPECT_EQ(mode_of(path("program")), 0755u);
  // 0444 is the telling case: an ordinary user cannot open such a file for writing, but can
  // replace it by a rename, which needs write permission only on the folder.
  for (const unsigned mode : {0600u, 0640u, 0444u}) {
    fs::permissions(path("new"), static_cast<fs::perms>(mode));
    ASSERT_TRUE(save_user_file(path("new"), {2}, error)) << error;
    EXPECT_EQ(mode_of(path("new")), mode);
  }
  // A program written over a file keeps its mode, executable where readable.
  fs::permissions(path("program"), static_cast<fs::perms>(0640));
  ASSERT_TRUE(save_user_file(path("program"), {2}, error, {true, 0755})) << error;
  // Execute is added where read is set: 0640 lets owner and group read, so both gain execute,
  // giving 0750. Others could not read and gain nothing.
  EXPECT_EQ(mode_of(path("program")), 0750u);
  ::umask(mask);
}

TEST_F(Files, NamesOfAnyValidLengthCanBeReplaced) {
  // The temporary beside a 255-byte name must fit the same limit.
  for (const size_t length : {247u, 248u, 255u}) {
    const std::string name = path(std::string(length, 'n'));
    std::string error;
    EXPECT_TRUE(save_user_file(name, {1}, error)) << length << ": " << error;
    // The first save creates the name and the second replaces it, so both paths are tried at each
    // length.
    EXPECT_TRUE(save_user_file(name, {2, 3}, error)) << length << ": " << error;
    EXPECT_EQ(slurp(name), "\x02\x03");
    fs::remove(name);
  }
  EXPECT_EQ(entries(), 0u);
}

TEST_F(Files, ARegularFileIsReplacedWhereverItIs) {
  // Under /dev a regular file is still a file: replaced whole, no old tail.
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  // The temporary folder's own name is borrowed so that the file is unlikely to clash with another
  // in the shared /dev/shm.
  const std::string file = "/dev/shm/" + dir_.filename().string();
  spit(file, std::string(1000, 'o'));
  std::string error;
  EXPECT_TRUE(save_user_file(file, {'n', 'e', 'w'}, error)) << error;
  EXPECT_EQ(slurp(file), "new");
  fs::remove(file);
}

TEST_F(Files, AnOutputThatIsAnInputIsRefused) {
  spit(path("in.block"), "block");
  fs::create_symlink(path("in.block"), path("alias"));
  // A hard link has no target to resolve and its path differs from the input's, so comparing names
  // cannot catch it; only the identity of the file can.
  fs::create_hard_link(path("in.block"), path("hard"));
  InputFiles inputs;
  inputs.add(path("in.block"));
  std::string error;
  // An output that does not exist yet cannot be one of the inputs, so it passes.
  EXPECT_TRUE(inputs.check_output(path("other"), error));
  for (const char* out : {"in.block", "alias", "hard"}) {
    EXPECT_FALSE(inputs.check_output(path(out), error)) << out;
    EXPECT_EQ(error, path(out) + ": is the same file as the input " + path("in.block") +
                         ", which it would replace; choose another output");
  }
  // Inside a folder a command writes to, too.
  Folder folder;
  ASSERT_TRUE(folder.open(dir_.string(), false, error)) << error;
  folder.inputs = inputs;
  // kReplace permits replacing what stands there, yet the folder's list of inputs still wins.
  EXPECT_FALSE(save_command_file(folder, "hard", {1}, AtLink::kReplace, error));
  EXPECT_NE(error.find("is the input"), std::string::npos) << error;
  EXPECT_EQ(slurp(path("in.block")), "block");
}

TEST_F(Files, SeveralFilesGoInAllTogetherOrNotAtAll) {
  const std::vector<std::string> files = {"a", "b", "c", "d", "e", "f", "g"};
  fs::create_directory(path("d"));
  for (const std::string& f : files) spit(path("d/" + f), "old " + f);
  // The name starts with "c", one of the seven, so a cleanup that matched by prefix would hit it.
  fs::create_directory(path("d/c.keep"));  // not one of them: left alone
  Folder folder;
  std::string error;
  ASSERT_TRUE(folder.open(path("d"), false, error)) << error;
  {
    // The inner scope ends the object's life before the folder is examined, so whatever its
    // destructor cleans up is gone by then.
    FolderFiles out(folder, AtLink::kReplace);
    for (const std::string& f : files) ASSERT_TRUE(out.add(f, {'n'}, error)) << error;
    // Someone removes the fourth temporary: its rename fails after three
    // new files are in place, and those three must go back.
    for (const auto& e : fs::directory_iterator(path("d")))
      if (e.path().filename().string().rfind(".d.", 0) == 0) fs::remove(e.path());
    EXPECT_FALSE(out.commit(error));
    EXPECT_NE(error.find(path("d/d")), std::string::npos) << error;
  }
  for (const std::string& f : files) EXPECT_EQ(slurp(path("d/" + f)), "old " + f) << f;
  std::set<std::string> expected(files.begin(), files.end());
  expected.insert("c.keep");
  EXPECT_EQ(names("d"), expected) << "temporaries or backups left";
  {
    // The same folder is used again, which shows that a failed commit leaves nothing that blocks
    // the next one.
    FolderFiles out(folder, AtLink::kReplace);
    for (const std::string& f : files) ASSERT_TRUE(out.add(f, {'n'}, error)) << error;
    ASSERT_TRUE(out.commit(error)) << error;
  }
  for (const std::string& f : files) EXPECT_EQ(slurp(path("d/" + f)), "n") << f;
  EXPECT_EQ(names("d"), expected);
}

TEST_F(Files, SourcesAreRegularFilesInsideTheirFolder) {
  fs::create_directories(path("m/sub"));
  fs::create_directory(path("outside"));
  spit(path("outside/secret"), "key");
  spit(path("m/a.txt"), "a");
  spit(path("m/sub/b.txt"), "b");
  fs::create_symlink(path("outside/secret"), path("m/out.txt"));
  // This link stays inside the folder and is refused all the same: the rule is about links, not
  // about where they lead.
  fs::create_symlink("a.txt", path("m/in.txt"));
  fs::create_directory_symlink(path("outside"), path("m/linked"));
  ASSERT_EQ(::mkfifo(path("m/fifo").c_str(), 0600), 0);
  Folder m;
  std::string error;
  ASSERT_TRUE(m.open(path("m"), false, error)) << error;
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(read_file_inside(m, "sub/b.txt", 100, bytes, error)) << error;
  EXPECT_EQ(bytes, std::vector<uint8_t>{'b'});
  // "." and doubled slashes are harmless and accepted, unlike the trailing slash and the ".."
  // names in the table below.
  EXPECT_TRUE(read_file_inside(m, "./sub//b.txt", 100, bytes, error)) << error;
  // For "linked/secret" the message names the folder part that is a link, not the file behind it.
  // In "sub/../../outside/secret" the first ".." only returns to m; the second one leaves it.
  const struct {
    const char* name;
    const char* says;
  } refused[] = {
      {"out.txt", "m/out.txt: is a link, not a regular file"},
      {"in.txt", "m/in.txt: is a link, not a regular file"},
      {"linked/secret", "m/linked: is a link, not a folder"},
      {"fifo", "m/fifo: is a FIFO, not a regular file"},
      {"a.txt/", "m/a.txt/: a name ending in \"/\" names a folder"},
      {"sub/", "m/sub/: a name ending in \"/\" names a folder"},
      {"sub", "m/sub: is a folder, not a regular file"},
      {"../outside/secret", "leads out of the folder"},
      {"sub/../../outside/secret", "leads out of the folder"},
      {"/etc/passwd", "an absolute path"},
      {"none", "m/none: no such file"},
  };
  for (const auto& r : refused) {
    EXPECT_FALSE(read_file_inside(m, r.name, 100, bytes, error)) << r.name;
    EXPECT_NE(error.find(r.says), std::string::npos) << r.name << ": " << error;
  }
}

TEST(Paths, MessagesShowControlBytesAsEscapes) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"plain.png", "plain.png"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},  // UTF-8 stays as it is
      {"\x1B]52;c;aGk=\x07", "\\x1B]52;c;aGk=\\x07"},            // an OSC 52 clipboard write
      {"a\nb\tc\r", "a\\nb\\tc\\r"},
      {std::string("nul\0", 4), "nul\\x00"},
      {"\x7F\xC2\x9B", "\\x7F\\u{009B}"},  // DEL, and C1 CSI as UTF-8
      {"\xE2\x80\xAE"
       "evil",
       "\\u{202E}evil"},           // a right-to-left override
      {"\xFF\xC3", "\\xFF\\xC3"},  // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(escape_controls(c.text), c.shown) << c.shown;
  // A bare name has "." as its folder, and join_path drops that "." again, so names come back as
  // the user typed them. The root keeps its single slash in both directions.
  EXPECT_EQ(folder_of("a.toml"), ".");
  EXPECT_EQ(folder_of("/a.toml"), "/");
  EXPECT_EQ(folder_of("m/sub/a.toml"), "m/sub");
  EXPECT_EQ(join_path(".", "a.png"), "a.png");
  EXPECT_EQ(join_path("/", "a.png"), "/a.png");
  EXPECT_EQ(join_path("m", "a.png"), "m/a.png");
}

}  // namespace
}  // namespace retrace::testing
