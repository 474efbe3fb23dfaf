/*
 * Runs EmbedHtmlImages against real files, because a reference is replaced only when its file
 * exists. The fixture builds a folder before each test and removes it afterwards, and Embed hands
 * out id0, id1 and so on, so the expected bodies can be written out in full. The tests cover
 * references that change, a name outside ASCII, references that must stay, and broken markup.
 */
#include "platform/mail/html_embeds.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kvr {
namespace {

class HtmlEmbedsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs at the same time out of each other's folder.
    folder_ = std::filesystem::temp_directory_path() /
              ("kvr_embeds_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Makes folder_ as well, being the parent of img.
    std::filesystem::create_directories(folder_ / "img");
    // The last one has a UTF-8 name on disk, as the file system writes it.
    for (const char* name : {"logo.png", "img/foto.jpg", "fondo.gif",
                             "se\xC3\xB1"
                             "al.png"}) {
      // The unnamed stream closes at the end of the statement, so the file is on disk before the
      // test body runs.
      std::ofstream(folder_ / name) << "data";
    }
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  HtmlEmbeds Embed(const std::string& html) {
    return EmbedHtmlImages(html, folder_.string(),
                           [](std::size_t i) { return "id" + std::to_string(i); });
  }
  std::string File(const char* name) const { return (folder_ / name).string(); }

  std::filesystem::path folder_;
};

TEST_F(HtmlEmbedsTest, LocalImagesReferToTheirContentIds) {
  // logo.png comes first and last: its second reference takes id0 again and adds no file, so
  // fondo.gif is id2.
  const HtmlEmbeds result = Embed(
      "<p>x</p><IMG alt='a' SRC=\"logo.png\"><img src=img/foto.jpg>"
      "<body background='fondo.gif'><img src=\"logo.png\"/>");
  EXPECT_EQ(result.html,
            "<p>x</p><IMG alt='a' SRC=\"cid:id0\"><img src=cid:id1>"
            "<body background='cid:id2'><img src=\"cid:id0\"/>");
  EXPECT_EQ(result.files,
            (std::vector<std::string>{File("logo.png"), File("img/foto.jpg"), File("fondo.gif")}));
}

TEST_F(HtmlEmbedsTest, AnAccentedNameIsLookedUpInUtf8AndKeptInTheProgramsText) {
  // The literal is split because the "a" after \xF1 would otherwise be read as a further hex
  // digit.
  const HtmlEmbeds result = Embed(
      "<img src=\"se\xF1"
      "al.png\">");
  EXPECT_EQ(result.html, "<img src=\"cid:id0\">");
  EXPECT_EQ(result.files, (std::vector<std::string>{folder_.string() + "/se\xF1"
                                                                       "al.png"}));
}

TEST_F(HtmlEmbedsTest, LeavesWhatIsNoFileOfOurs) {
  // logo.png does exist, so in the last line only its place (a comment, plain text, an href) keeps
  // it from being replaced.
  const std::string html =
      "<img src=\"http://x.com/a.png\"><img src=\"cid:abc\"><img src=\"data:image/png;base64,AA\">"
      "<img src=\"//cdn/x.png\"><img src=\"missing.png\"><img src=\"\">"
      "<!-- <img src=\"logo.png\"> --><p>src=\"logo.png\"</p><a href=\"logo.png\">l</a>";
  const HtmlEmbeds result = Embed(html);
  EXPECT_EQ(result.html, html);
  EXPECT_TRUE(result.files.empty());
}

TEST_F(HtmlEmbedsTest, CopesWithBrokenMarkup) {
  for (const char* html :
       {"<img src=", "<img src=\"logo.png", "<img", "<", "<img = src>", "<img src = 'logo.png'"}) {
    const HtmlEmbeds result = Embed(html);
    // Whether an unfinished tag counts is left open; the call must return and find at most the one
    // file.
    EXPECT_LE(result.files.size(), 1u) << html;
  }
}

}  // namespace
}  // namespace kvr
