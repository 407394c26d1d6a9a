/*
 * Tests DishPicturesPage headlessly, with fake prompts, fake file dialogs and a wait factory that
 * records into `waits_`, by calling its event methods the way the view does and then checking both
 * `state()` and the files it leaves under the program folder. Picture, list and ini paths are
 * written with backslashes and read back through `AppPath`, so each test shows which name the page
 * uses for each file. Dialog answers and prompt inputs are queued before the event that consumes
 * them. The menu the tests expect comes from `MenuBoardSite`.
 */
#include "gateway/menuboard/dish_pictures_page.h"

#include <gtest/gtest.h>

#include "gateway/menuboard/menuboard_site_fake.h"
#include "gateway/menuboard/pad_dialogs_fake.h"
#include "gateway/menuboard/wait_fake.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/files/ini_file.h"
#include "platform/image/jpeg_file.h"
#include "platform/prompt/prompts_fake.h"
#include "platform/text/cp936.h"

namespace gateway::menuboard {
namespace {

namespace fs = std::filesystem;
namespace image = platform::image;

class DishPicturesPageTest : public ::testing::Test {
 protected:
  // The wait factory hands each wait window the shared `waits_` vector, so a test can see whether
  // a wait was shown and with what text.
  DishPicturesPageTest()
      : page_(lock_, prompts_, dialogs_,
              [this] { return std::make_unique<RecordingWait>(waits_); }) {}

  // The file of a system name inside the program folder.
  static fs::path File(const char* relative) {
    return platform::files::AppPath(relative);
  }
  std::string Read(const char* relative) const {
    return platform::files::ReadFile(File(relative));
  }
  void Write(const char* relative, std::string_view bytes) const {
    platform::files::WriteFileAtomically(File(relative), bytes);
  }
  // The PIDs of the grid rows in order, which lets a test compare a whole grid in one expectation.
  std::vector<std::string> Pids() const {
    std::vector<std::string> pids;
    for (const DishPictureRow& row : page_.state().rows)
      pids.push_back(row.PID);
    return pids;
  }
  // A 2000 x 1000 photo chosen in the picture dialog.
  std::string Photo() const {
    const fs::path photo = File("photo.jpg");
    image::SaveJpegFile(image::Bitmap(2000, 1000, 0x446688), photo, 90);
    return photo.string();
  }

  // Declared before `page_`, so it is constructed before the page's constructor reads the
  // extension file and the hidden list, and destroyed after the page.
  MenuBoardSite site_;
  platform::core::Mutex lock_;
  platform::prompt::FakePrompts prompts_;
  FakePadDialogs dialogs_;
  std::vector<std::string> waits_;
  DishPicturesPage page_;
};

// Each case starts from a removed zqkvr.ini and checks two things: the text the width boxes show,
// and the integers that FormShow writes back.
TEST_F(DishPicturesPageTest, ShowReadsTheWidthsAndWritesWhatItShows) {
  struct Case {
    const char* picsize;  // stored; nullptr: missing
    const char* smallpic;
    const char* shown_x;
    const char* shown_y;
    int written_x, written_y;
  };
  const Case cases[] = {
      {nullptr, nullptr, "1024", "266", 1024, 266},  // the defaults
      {"800", "200", "800", "200", 800, 200},
      {"abc", "x", "abc", "x", 1024, 260},  // not numbers
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown_x);
    // Removing the file first keeps one case's keys from leaking into the next.
    fs::remove(File("zqkvr.ini"));
    platform::files::IniFile ini(File("zqkvr.ini"));
    if (c.picsize) ini.WriteString("KESTRIM", "PICSIZE", c.picsize);
    if (c.smallpic) ini.WriteString("KESTRIM", "SMALLPIC", c.smallpic);
    page_.FormShow();
    EXPECT_EQ(page_.state().picture_width_text, c.shown_x);
    EXPECT_EQ(page_.state().thumb_width_text, c.shown_y);
    // The page writes the file through its own handle, so `ini` has to reread it before checking
    // the values.
    ini.Reload();
    EXPECT_EQ(ini.ReadInteger("KESTRIM", "PICSIZE", -1), c.written_x);
    EXPECT_EQ(ini.ReadInteger("KESTRIM", "SMALLPIC", -1), c.written_y);
  }
  EXPECT_EQ(page_.state().recommend_caption, "特色菜品");
  EXPECT_EQ(page_.state().dailynew_caption, "新推菜品");
  // Only categories with dishes are offered.
  EXPECT_EQ(page_.state().categories,
            (std::vector<std::string>{"<全部>", "凉菜", "热菜"}));
}

TEST_F(DishPicturesPageTest, GridShowsPicturesMediaAndHiddenDishes) {
  // A picture file counts only above 10 bytes. Eleven bytes here makes a picture, while the
  // 10-byte file of 01002 leaves its cell empty.
  Write("CaipPic\\01001.bmp", std::string(11, 'j'));  // more than 10 bytes
  Write("CaipPic\\01002.bmp", std::string(10, 'j'));  // counts as none
  Write("CaipPic\\01001.wav", "w");
  Write("CaipPic\\01001.mp4", "m");
  Write("CaipPic\\01002.avi", "a");
  Write("CaipPic\\01002.mp4", "m");
  // The hidden list holds one dish code per line, each ending in CR LF.
  Write("caippic\\CaipHids.lst", "01002\r\n");
  // A null wait factory is accepted when nothing shows a wait.
  DishPicturesPage page(lock_, prompts_, dialogs_, nullptr);
  page.FormShow();
  page.cbCateChange(1);
  ASSERT_EQ(page.state().rows.size(), 2u);
  const DishPictureRow& first = page.state().rows[0];
  const DishPictureRow& second = page.state().rows[1];
  EXPECT_EQ(first.number, 1);  // rows are counted from 1
  EXPECT_EQ(first.Name1, "拍黄瓜");
  EXPECT_EQ(first.Units, "份");
  EXPECT_EQ(first.picture, File("CaipPic/01001.bmp").string());
  EXPECT_TRUE(first.can_delete);
  // When several media files exist, .wav wins over .mp4, and .mp4 wins over .avi.
  EXPECT_EQ(first.media, File("CaipPic/01001.wav").string());  // .wav first
  EXPECT_FALSE(first.hidden);
  EXPECT_EQ(second.number, 2);
  EXPECT_EQ(second.picture, "");
  EXPECT_FALSE(second.can_delete);
  EXPECT_EQ(second.media,
            File("CaipPic/01002.mp4").string());  // .mp4 over .avi
  EXPECT_TRUE(second.hidden);
}

TEST_F(DishPicturesPageTest, OpensOnEveryDishAndAllListsEveryDishAgain) {
  Write("CaipPic\\02001.bmp", std::string(11, 'j'));
  // Every dish of the menu, its custom dish included.
  const std::vector<std::string> every = {"01001", "01002", "02001", "199999"};
  page_.FormShow();
  EXPECT_EQ(page_.state().category, 0);  // "<全部>"
  EXPECT_EQ(Pids(), every);
  page_.cbCateChange(2);
  EXPECT_EQ(Pids(), std::vector<std::string>{"02001"});
  page_.cbCateChange(0);
  EXPECT_EQ(Pids(), every);
  // A deletion under "<全部>" rebuilds every row, the button gone.
  ASSERT_TRUE(page_.state().rows[2].can_delete);
  // 02001 is the third row (index 2) of the full list. Deleting its picture rebuilds the full
  // list, not just that category.
  page_.gdButtonClick(7, 2);
  EXPECT_EQ(Pids(), every);
  EXPECT_FALSE(page_.state().rows[2].can_delete);
  // Index 4 is past the three combo entries, so the rows are left as they were.
  page_.cbCateChange(4);  // no such entry: the grid stays
  EXPECT_EQ(Pids(), every);
}

TEST_F(DishPicturesPageTest, PictureImportShowDeleteAndThumbnail) {
  Write("CaipPic\\01002.bmp", "the other dish's picture");
  page_.FormShow();
  page_.cbCateChange(1);
  page_.gdSelectCell(0);
  // The queued path answers the next file dialog.
  dialogs_.QueueChoice(Photo());
  page_.Image1DblClick();
  EXPECT_EQ(dialogs_.captions.back(), "选择照片");
  const DishPicturesState& s = page_.state();
  EXPECT_EQ(s.rows[0].picture, File("CaipPic/01001.bmp").string());
  // The cell gets the new path right away, but the delete button only appears when the grid is
  // rebuilt, as happens in the `cbCateChange(1)` further down.
  EXPECT_FALSE(s.rows[0].can_delete);  // the button comes with a rebuild
  EXPECT_TRUE(s.picture_shown);
  EXPECT_EQ(s.picture.width(), 1024);
  EXPECT_EQ(s.picture.height(), 512);
  EXPECT_TRUE(s.thumbnail_shown);
  EXPECT_EQ(s.thumbnail.width(), 266);
  // The stored file is a JPEG at the scaled size 1024 x 512, even though its name ends in .bmp.
  EXPECT_EQ(image::ReadJpegSize(Read("CaipPic\\01001.bmp")),
            (image::PictureSize{1024, 512}));

  // The next dialog starts at the chosen file.
  dialogs_.QueueChoice(std::nullopt);
  // Cancelling the dialog hides the picture that was shown. The dialog still starts from the file
  // chosen last time.
  page_.Image1DblClick();
  EXPECT_EQ(dialogs_.starts.back(), File("photo.jpg").string());
  EXPECT_FALSE(page_.state().picture_shown);  // hidden by the cancelled dialog

  page_.cbCateChange(1);
  ASSERT_TRUE(page_.state().rows[0].can_delete);
  page_.gdButtonClick(7, 0);
  // Deleting a picture overwrites both the picture and its thumbnail (suffix "t") with the five
  // bytes "NULL\0" instead of removing them. Five bytes is under the 10-byte threshold, so the
  // rebuilt row has no picture.
  EXPECT_EQ(Read("CaipPic\\01001.bmp"), std::string("NULL\0", 5));
  EXPECT_EQ(Read("CaipPic\\01001t.bmp"), std::string("NULL\0", 5));
  // Only the row's own dish is touched.
  EXPECT_EQ(Read("CaipPic\\01002.bmp"), "the other dish's picture");
  EXPECT_FALSE(page_.state().rows[0].can_delete);
  EXPECT_EQ(page_.state().rows[0].picture, "");
  page_.gdSelectCell(0);
  EXPECT_FALSE(page_.state().picture_shown);
  EXPECT_FALSE(page_.state().thumbnail_shown);

  // No usable picture: no thumbnail, and the operator is told.
  page_.btGetThumbClick();
  EXPECT_EQ(Read("CaipPic\\01001t.bmp"), std::string("NULL\0", 5));
  EXPECT_EQ(prompts_.infos().size(), 1u);
}

TEST_F(DishPicturesPageTest, AFailedImportEmptiesThePictureCell) {
  page_.FormShow();
  page_.cbCateChange(1);
  page_.gdSelectCell(0);
  // HTML content under a .png name must fail to decode.
  Write("not-a-picture.png", "<html></html>");
  dialogs_.QueueChoice(File("not-a-picture.png").string());
  page_.Image1DblClick();
  EXPECT_EQ(page_.state().rows[0].picture, "");
  // A failed import leaves no picture file under the dish code.
  EXPECT_FALSE(fs::exists(File("CaipPic/01001.bmp")));
}

TEST_F(DishPicturesPageTest, EnglishNameAndDescriptionAreWrittenAtOnce) {
  page_.FormShow();
  page_.cbCateChange(1);
  page_.gdSelectCell(1);
  page_.edtECaipnameChange("Black fungus");
  // The memo arrives with CR LF line breaks.
  page_.mMemoChange("爽口\r\n凉菜");
  platform::files::IniFile extension(File("TXT/菜品表扩展.txt"));
  EXPECT_EQ(extension.ReadString("01002", "Eng", "?"), "Black fungus");
  // The ini value joins the lines with a space. The m.txt file keeps CR LF, ends with a trailing
  // CR LF, and is encoded in GBK.
  EXPECT_EQ(extension.ReadString("01002", "memo", "?"), "爽口 凉菜");
  EXPECT_EQ(Read("CaipPic\\01002m.txt"),
            platform::text::ToGbk("爽口\r\n凉菜\r\n").bytes());

  page_.gdSelectCell(0);
  // Selecting another row reloads the fields for that row's dish.
  EXPECT_EQ(page_.state().english_name, "");
  page_.gdSelectCell(1);
  EXPECT_EQ(page_.state().english_name, "Black fungus");
  EXPECT_EQ(page_.state().memo, "爽口 凉菜");

  // Clearing both fields empties the ini keys and removes the description file.
  page_.edtECaipnameChange("");
  page_.mMemoChange("");
  extension.Reload();
  EXPECT_EQ(extension.ReadString("01002", "Eng", "?"), "");
  EXPECT_EQ(extension.ReadString("01002", "memo", "?"), "");
  EXPECT_FALSE(fs::exists(File("CaipPic/01002m.txt")));
}

TEST_F(DishPicturesPageTest, DescriptionFileFillsAnEmptyMemo) {
  Write("CaipPic\\01001m.txt",
        platform::text::ToGbk("清脆\r\n爽口\r\n").bytes());
  page_.FormShow();
  page_.cbCateChange(1);
  page_.gdSelectCell(0);
  // With no memo in the extension file, the m.txt text is used with its lines kept and the
  // trailing CR LF dropped.
  EXPECT_EQ(page_.state().memo, "清脆\r\n爽口");
}

TEST_F(DishPicturesPageTest, HiddenListIsRewrittenOnEveryTick) {
  page_.FormShow();
  page_.cbCateChange(1);
  page_.gdCheckBoxClick(8, 1, true);
  // Ticks append to the list in click order, and the whole file is rewritten each time.
  page_.gdCheckBoxClick(8, 0, true);
  EXPECT_EQ(Read("caippic\\CaipHids.lst"), "01002\r\n01001\r\n");
  page_.gdCheckBoxClick(8, 1, false);
  EXPECT_EQ(Read("caippic\\CaipHids.lst"), "01001\r\n");
  // The file is removed from outside to show that the next tick writes it again from memory.
  fs::remove(File("caippic/CaipHids.lst"));
  // Unticking a dish that is not listed still rewrites the file from the in-memory list.
  page_.gdCheckBoxClick(8, 1, false);  // not listed: the file is still written
  EXPECT_EQ(Read("caippic\\CaipHids.lst"), "01001\r\n");
  // A check event from any column other than 8 changes neither the list nor the file.
  page_.gdCheckBoxClick(7, 1, true);  // another column does nothing
  EXPECT_EQ(page_.HiddenDishes(), (std::vector<std::string>{"01001"}));
}

TEST_F(DishPicturesPageTest, MediaIsCopiedUnderTheDishCode) {
  page_.FormShow();
  page_.cbCateChange(1);
  page_.gdSelectCell(0);
  Write("voice.mpg", "video bytes");
  dialogs_.QueueChoice(File("voice.mpg").string());
  page_.Button6Click();
  EXPECT_EQ(dialogs_.captions.back(), "选择媒体文件");
  // The copy keeps the source extension and takes the dish code as its name.
  EXPECT_EQ(Read("CaipPic\\01001.mpg"), "video bytes");
  EXPECT_EQ(page_.state().media, File("CaipPic/01001.mpg").string());
  EXPECT_EQ(page_.state().rows[0].media, page_.state().media);
  // Rebuilding only searches for certain extensions, so the copied .mpg file disappears from the
  // row even though it exists.
  page_.cbCateChange(1);  // a rebuilt grid lists no ".mpg"
  EXPECT_EQ(page_.state().rows[0].media, "");
}

TEST_F(DishPicturesPageTest, ListNamesTakeTheAnswerAsTyped) {
  page_.FormShow();
  // An answer made only of spaces keeps the old caption. Any other answer is stored untrimmed.
  prompts_.QueueInput("   ");
  page_.btGoodCaipClick();
  EXPECT_EQ(page_.state().recommend_caption, "特色菜品");
  prompts_.QueueInput(" 今日推荐 ");
  page_.btNewCaipClick();
  EXPECT_EQ(page_.state().dailynew_caption, " 今日推荐 ");
  // The prompt's caption and text are checked as they are passed.
  EXPECT_EQ(prompts_.shown().back().caption, "请输入按钮名称");
  EXPECT_EQ(prompts_.shown().back().text, "注意");
  // zqkvr.ini holds ASCII only so far: the name goes in UTF-8.
  EXPECT_NE(platform::files::ReadFile(File("zqkvr.ini"))
                .find("dailynew_name= 今日推荐 "),
            std::string::npos);
}

TEST_F(DishPicturesPageTest, BatchImportRunsFromAChosenIndexFile) {
  page_.FormShow();
  // With no index file queued, the dialog is cancelled. The page then shows a help text and starts
  // no wait.
  page_.btImportPicClick();  // cancelled
  EXPECT_TRUE(waits_.empty());
  ASSERT_EQ(prompts_.infos().size(), 1u);
  EXPECT_EQ(prompts_.infos()[0].rfind(
                "图片导入：选择一个图片索引文本文件；\n按每行", 0),
            0u);

  fs::create_directories(File("CaipPic"));
  Write("CaipPic\\list.lst", "");
  dialogs_.QueueChoice(File("CaipPic/list.lst").string());
  // A file inside the picture folder that does not end in .txt is refused before any wait starts.
  page_.btImportPicClick();  // no ".txt" in the picture folder: refused
  EXPECT_EQ(prompts_.infos().back().rfind("不能选择这个目录导入：", 0), 0u);
  EXPECT_TRUE(waits_.empty());

  // Each index line holds a dish code and a URL, separated by spaces.
  Write("index.txt", "01001   http://127.0.0.1:1/a.jpg\r\n");
  dialogs_.QueueChoice(File("index.txt").string());
  page_.btImportPicClick();
  EXPECT_EQ(waits_.front(), "show:导入图片...");
  // The batch opens a working file named ~import.txt in the program folder, and the next dialog
  // starts in the picture folder with a trailing slash.
  EXPECT_EQ(dialogs_.opened,
            (std::vector<std::string>{File("~import.txt").string()}));
  EXPECT_EQ(dialogs_.starts.back(), File("CaipPic").string() + "/");
}

}  // namespace
}  // namespace gateway::menuboard
