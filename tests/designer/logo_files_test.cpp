// Logo files: free names, the recent-logos list, copies that never overwrite, and the zenity
// dialog's argument vector.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "designer/file_dialog.h"
#include "designer/logo_files.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace ovrex::designer {
namespace {

namespace fs = std::filesystem;

// Backdates the file to 1000 hours ago plus `seconds`, so files written within the same instant
// still get distinct, ordered times. A larger `seconds` is newer: 70 sorts before 0 when sorting
// newest first.
void set_mtime(const fs::path& p, int seconds) {
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1000) + std::chrono::seconds(seconds));
}

// split_name cuts at the last dot and numbered_name puts "-n" before the extension, keeping its
// case. "a.b.jpg" becomes "a.b-1.jpg". A name that is only ".png" has no stem, so the whole name
// is treated as the stem and gets ".png-1".
TEST(DesignerLogoNames, SplitAndNumbered) {
  struct Case {
    std::string name, first_copy;
  };
  const Case cases[] = {{"brand.png", "brand-1.png"},
                        {"logo.PNG", "logo-1.PNG"},
                        {".png", ".png-1"},
                        {"noext", "noext-1"},
                        {"a.b.jpg", "a.b-1.jpg"}};
  for (const auto& c : cases) EXPECT_EQ(numbered_name(split_name(c.name), 1), c.first_copy) << c.name;
  // Extensions match regardless of case, so "logo.PNG" counts as a picture.
  EXPECT_TRUE(is_picture_name("logo.PNG"));
  EXPECT_TRUE(is_picture_name("x.jpeg"));
  // A bare ".png" has no stem, so it is not a picture even though the extension matches.
  EXPECT_FALSE(is_picture_name(".png"));
  EXPECT_FALSE(is_picture_name("notes.txt"));
  // A lone invalid byte is replaced by a three-byte replacement sequence, while the ASCII letters
  // around it pass through unchanged.
  EXPECT_EQ(utf8_lossy("a\xff" "b"), "a\xEF\xBF\xBD" "b");
}

TEST(DesignerLogoImport, CopiesUnderAFreeNameAndNeverOverwrites) {
  test::TempDir src, logos;
  test::write_text(src / "brand.png", "new picture");
  ::chmod((src / "brand.png").c_str(), 0640);
  auto first = import_logo(src / "brand.png", logos.path());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, "brand.png");
  EXPECT_EQ(test::read_text(logos / "brand.png"), "new picture");
  // Masking with perms::all drops any bits outside the permission bits before comparing.
  EXPECT_EQ(fs::status(logos / "brand.png").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // Both brand.png and brand-1.png are now taken, so the next free number is 2. Neither existing
  // file may be touched.
  test::write_text(logos / "brand-1.png", "older copy");
  test::write_text(logos / "brand.png", "kept");
  auto second = import_logo(src / "brand.png", logos.path());
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, "brand-2.png");
  EXPECT_EQ(test::read_text(logos / "brand.png"), "kept");
  EXPECT_EQ(test::read_text(logos / "brand-1.png"), "older copy");

  // A picture already in the directory gets a second copy.
  auto again = import_logo(logos / "brand-2.png", logos.path());
  ASSERT_TRUE(again);
  // The stem of "brand-2.png" is "brand-2", so numbering appends "-1" to it rather than bumping
  // the counter to 3.
  EXPECT_EQ(*again, "brand-2-1.png");

  test::write_text(src / "logo.PNG", "x");
  test::write_text(logos / "logo.PNG", "y");
  EXPECT_EQ(*import_logo(src / "logo.PNG", logos.path()), "logo-1.PNG");
  test::write_text(src / ".png", "x");
  test::write_text(logos / ".png", "y");
  EXPECT_EQ(*import_logo(src / ".png", logos.path()), ".png-1");
}

TEST(DesignerLogoImport, RefusesWhatIsNotARegularFileAndLeavesNothing) {
  test::TempDir src, logos;
  fs::create_directory(src / "folder.png");
  // A directory is refused even though its name ends in ".png".
  EXPECT_FALSE(import_logo(src / "folder.png", logos.path()));
  EXPECT_FALSE(import_logo(src / "missing.png", logos.path()));
  // Both refusals leave the target directory empty, with no partial file.
  EXPECT_TRUE(fs::is_empty(logos.path()));
  // A dangling link at the target counts as taken.
  test::write_text(src / "a.png", "x");
  // fs::exists is false for a dangling link, yet import must still treat its name as taken.
  fs::create_symlink(src / "nowhere", logos / "a.png");
  EXPECT_EQ(*import_logo(src / "a.png", logos.path()), "a-1.png");
  // The copy did not follow the link, so nothing was created at the link's destination.
  EXPECT_FALSE(fs::exists(src / "nowhere"));
  // The target exists already: the copy refuses.
  const auto failure = copy_new_file(src / "a.png", logos / "a-1.png");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, CopyError::TargetExists);
}

TEST(DesignerRecentLogos, PicturesOnlyNewestFirstAtMostSix) {
  test::TempDir logos;
  // A directory that does not exist yields an empty list rather than an error.
  EXPECT_TRUE(recent_logos(logos / "absent").empty());
  for (int i = 0; i < 8; ++i) {
    // Odd indexes get ".png" and even ones ".JPG", so both letter cases are listed.
    const auto p = logos / ("p" + std::to_string(i) + (i % 2 ? ".png" : ".JPG"));
    test::write_text(p, "x");
    set_mtime(p, i * 10);
  }
  // Neither a non-picture file nor a stem-less ".png" may appear in the list.
  test::write_text(logos / "notes.txt", "x");
  test::write_text(logos / ".png", "x");
  const auto names = recent_logos(logos.path());
  // Only the six newest by modification time appear, newest first. p0 and p1 are the oldest and
  // fall off.
  EXPECT_EQ(names, (std::vector<std::string>{"p7.png", "p6.JPG", "p5.png", "p4.JPG", "p3.png", "p2.JPG"}));
}

TEST(DesignerFileDialog, ZenityGetsOneFilterAFolderOrASuggestedName) {
  // All extensions share one "--file-filter" argument in the form "Name | *.ext *.ext".
  EXPECT_EQ(ZenityFileDialog::arguments(FileRequest::open("Image", {"png", "jpg", "jpeg", "bmp", "gif"})),
            (std::vector<std::string>{"--file-selection", "--file-filter=Image | *.png *.jpg *.jpeg *.bmp *.gif"}));
  FileRequest import = FileRequest::open("Layout JSON", {"json"});
  import.start_dir = "/home/u/layouts";
  // The start directory is passed as "--filename" with a trailing slash added.
  EXPECT_EQ(ZenityFileDialog::arguments(import),
            (std::vector<std::string>{"--file-selection", "--file-filter=Layout JSON | *.json",
                                      "--filename=/home/u/layouts/"}));
  FileRequest export_to = FileRequest::open("Layout JSON", {"json"});
  export_to.save = true;
  export_to.suggested_name = "Studio A.json";
  // A save request adds "--save" and "--confirm-overwrite" before the name. The name's space needs
  // no quoting because each argument is a separate vector element.
  EXPECT_EQ(ZenityFileDialog::arguments(export_to),
            (std::vector<std::string>{"--file-selection", "--file-filter=Layout JSON | *.json", "--save",
                                      "--confirm-overwrite", "--filename=Studio A.json"}));
}

// A script standing in for zenity: checks its first argument, then waits until the test lets it
// answer (the file `go` exists) and prints the picked path.
fs::path waiting_picker(const test::TempDir& dir) {
  const auto script = dir / "picker";
  // The script exits 3 if the first argument is not "--file-selection". The printed path contains
  // a space, which checks that the whole output line is taken as the path.
  test::write_text(script, "#!/bin/sh\n[ \"$1\" = --file-selection ] || exit 3\n"
                           "while [ ! -e '" + (dir / "go").string() + "' ]; do sleep 0.02; done\n"
                           "printf '%s\\n' '/some where/brand.png'\n");
  ::chmod(script.c_str(), 0755);
  // The script is made executable (0755) before its path is returned, so the dialog can run it
  // directly.
  return script;
}

// Polls take_answer until it yields a value. The assignment inside the lambda keeps the last
// result. If the poll times out, the EXPECT fails and nullopt is returned.
std::optional<FileAnswer> answer_of(FileDialog& dialog, const std::string& purpose) {
  std::optional<FileAnswer> answer;
  EXPECT_TRUE(test::eventually([&] { return (answer = dialog.take_answer(purpose)).has_value(); }));
  return answer;
}

TEST(DesignerFileDialog, AnOpenDialogNeverHoldsTheCallerAndAnswersInALaterCall) {
  test::TempDir dir;
  ZenityFileDialog picker(waiting_picker(dir).string());
  FileRequest request = FileRequest::open("Image", {"png"});
  request.purpose = "logo";
  // open returns true once the chooser is started. It does not wait for the chooser to finish.
  ASSERT_TRUE(picker.open(request));
  // The chooser is still running: every call returns at once without an answer.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(picker.showing());
    EXPECT_EQ(picker.take_answer("logo"), std::nullopt);
  }
  // While a chooser is still showing, a second open is refused.
  EXPECT_FALSE(picker.open(FileRequest::open("Layout JSON", {"json"}))) << "one dialog at a time";
  // Creating `go` lets the script print its answer and exit.
  test::write_text(dir / "go", "");
  // An answer asked for under another purpose is not handed out, and it stays available for
  // "logo".
  EXPECT_EQ(picker.take_answer("other"), std::nullopt) << "not its purpose";
  const std::optional<FileAnswer> answer = answer_of(picker, "logo");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->file, fs::path("/some where/brand.png"));
  // The answer carries back the request it was opened with.
  EXPECT_EQ(answer->request.filter_name, "Image");
  EXPECT_FALSE(picker.showing());
  EXPECT_EQ(picker.take_answer("logo"), std::nullopt) << "handed out once";
}

TEST(DesignerFileDialog, FailureAndAMissingProgramAnswerAsCancelled) {
  test::TempDir dir;
  const auto cancel = dir / "cancel";
  test::write_text(cancel, "#!/bin/sh\nexit 1\n");
  ::chmod(cancel.c_str(), 0755);
  const auto silent = dir / "silent";
  test::write_text(silent, "#!/bin/sh\nexit 0\n");
  ::chmod(silent.c_str(), 0755);
  // The three programs are: one that exits 1, one that exits 0 with no output, and a path that
  // does not exist.
  for (const fs::path& program : {cancel, silent, dir / "absent"}) {
    ZenityFileDialog picker(program.string());
    // open succeeds even when the program is absent. The failure only shows up later, as an answer
    // with no file.
    ASSERT_TRUE(picker.open(FileRequest::open("Image", {"png"})));
    // These requests set no purpose, so the empty purpose is the one that finds their answer.
    const std::optional<FileAnswer> answer = answer_of(picker, "");
    ASSERT_TRUE(answer) << program;
    EXPECT_EQ(answer->file, std::nullopt) << program;
  }
}

TEST(DesignerFileDialog, AFolderRequestAsksForADirectory) {
  FileRequest folder = FileRequest::pick_folder();
  // A folder request gives "--directory" and no file filter.
  EXPECT_EQ(ZenityFileDialog::arguments(folder), (std::vector<std::string>{"--file-selection", "--directory"}));
}

}  // namespace
}  // namespace ovrex::designer
