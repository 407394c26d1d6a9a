/*
 * These tests drive MenusPage without widgets, in the folder of the site fake, and compare the
 * files byte for byte. They cover the menu table and dish files, codes that would name paths
 * outside txt, dishes ticked into a menu's file, category orders kept per menu, and deleting a
 * menu. The fixture builds site_ first, so the folder and menu exist before page_ reads them.
 * Tree() flattens the drawn tree into "depth:name" strings in drawing order.
 */
#include "gateway/menuboard/menus_page.h"

#include <gtest/gtest.h>

#include "gateway/menuboard/menuboard_site_fake.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/prompt/prompts_fake.h"
#include "platform/text/cp936.h"

namespace gateway::menuboard {
namespace {

namespace fs = std::filesystem;
using platform::text::ToGbk;

class MenusPageTest : public ::testing::Test {
 protected:
  static fs::path File(std::string_view relative) {
    return platform::files::AppPath(relative);
  }
  static std::string Read(std::string_view relative) {
    return platform::files::ReadFile(File(relative));
  }
  // The expected UTF-8 text becomes GBK bytes, so it can be compared with the files.
  static std::string Gbk(std::string_view utf8) { return ToGbk(utf8).bytes(); }
  std::vector<std::string> Tree() const {
    std::vector<std::string> drawn;
    const CategoryTree& tree = page_.state().tree;
    for (const auto& [node, depth] : CategoryTreeOrder(tree))
      drawn.push_back(std::to_string(depth) + ":" +
                      tree.nodes[static_cast<std::size_t>(node)].name);
    return drawn;
  }

  MenuBoardSite site_;
  platform::core::Mutex lock_;
  platform::prompt::FakePrompts prompts_;
  // Declared after lock_ and prompts_, which it keeps references to, so both already exist when it
  // is built.
  MenusPage page_{lock_, prompts_};
};

TEST_F(MenusPageTest, MenuTableAndFilesAreByteExact) {
  page_.FormShow();
  page_.btNewCaipuClick("12", "午市套餐");
  page_.btNewCaipuClick("7", "超长的菜谱名称字");  // 16 bytes: cut at 10
  page_.btNewCaipuClick("A1", "A一二三四五");      // cut inside a character
  // "12" is padded to 5 bytes, and 午市套餐 is 8 bytes plus 2 blanks.
  EXPECT_EQ(Read("txt\\菜谱表.TXT"),
            Gbk("12   午市套餐  \r\n7    超长的菜谱\r\nA1   A一二三四 \r\n"));
  EXPECT_EQ(Read("txt\\菜谱12.TXT"), "");
  ASSERT_EQ(page_.state().menus.size(), 3u);
  EXPECT_EQ(page_.state().menus[0].code, "12");
  EXPECT_EQ(page_.state().menus[0].name, "午市套餐");
  EXPECT_EQ(page_.state().menus[1].name, "超长的菜谱");

  page_.btNewCaipuClick("12", "重复");
  // The dish file "txt\菜谱12.TXT" already exists, so the code is refused.
  EXPECT_EQ(prompts_.infos().back(), "菜谱已存在！12");
  EXPECT_EQ(page_.state().menus.size(), 3u);

  page_.btNewCaipuClick("", "无号");  // nothing without both texts
  page_.btNewCaipuClick("13", "");
  EXPECT_EQ(page_.state().menus.size(), 3u);
}

TEST_F(MenusPageTest, RefusesMenuCodesThatLeaveTheFolder) {
  page_.FormShow();
  // Path separators, "..", and a control byte are each refused before any file is touched.
  for (const char* code : {"../x", "a/b", "a\\b", "..", "\x01"}) {
    page_.btNewCaipuClick(code, "坏");
    EXPECT_EQ(prompts_.infos().back().rfind("菜谱号无效：", 0), 0u) << code;
  }
  // Every code was refused, so the table was never created.
  EXPECT_FALSE(fs::exists(File("txt\\菜谱表.TXT")));
  // A code edited on screen into a path is refused as well.
  page_.btNewCaipuClick("12", "午市");
  // The code becomes a path only on screen; selecting the row refuses it, so the tick and the save
  // that follow write nothing.
  page_.sgCaipuSetEditText(1, 0, "../../x");
  page_.sgCaipuSelectCell(0);
  EXPECT_EQ(prompts_.infos().back(), "菜谱号无效：../../x");
  page_.sgCaipCheckBoxClick(4, 0, true);
  page_.Button19Click();
  EXPECT_FALSE(fs::exists(site_.path().parent_path() / "x.TXT"));
  EXPECT_FALSE(fs::exists(site_.path() / "类别菜谱../../x.TXT"));
}

TEST_F(MenusPageTest, DishesAreTickedIntoTheMenusFile) {
  page_.FormShow();
  page_.btNewCaipuClick("12", "午市");
  page_.sgCaipuSelectCell(0);
  // MenuList also holds the custom dish 199999, which comes last.
  ASSERT_EQ(page_.state().dishes.size(), 4u);  // with the custom dish
  // Column 0 counts the dishes as a person does.
  EXPECT_EQ(page_.state().dishes[0].number, 1);
  EXPECT_EQ(page_.state().dishes[3].number, 4);
  page_.sgCaipCheckBoxClick(4, 1, true);
  EXPECT_EQ(Read("txt\\菜谱12.TXT"), "01002\r\n");
  page_.Button12Click();  // 全选: the ticked one keeps its place
  EXPECT_EQ(Read("txt\\菜谱12.TXT"), "01002\r\n01001\r\n02001\r\n199999\r\n");
  page_.sgCaipCheckBoxClick(4, 2, false);
  EXPECT_EQ(Read("txt\\菜谱12.TXT"), "01002\r\n01001\r\n199999\r\n");
  // The count follows the file after every tick.
  EXPECT_EQ(page_.state().menus[0].dish_count, "3");
  page_.sgCaipCheckBoxClick(3, 2, true);  // another column does nothing
  EXPECT_EQ(page_.MenuDishes().size(), 3u);
  page_.Button13Click();
  EXPECT_EQ(Read("txt\\菜谱12.TXT"), "");

  page_.sgCaipCheckBoxClick(4, 0, true);
  // A second page reads only the files, showing that the ticks were saved.
  MenusPage again(lock_, prompts_);
  again.FormShow();
  EXPECT_EQ(again.state().menus[0].dish_count, "");  // shown once selected
  again.sgCaipuSelectCell(0);
  EXPECT_EQ(again.state().menus[0].dish_count, "1");
  EXPECT_TRUE(again.state().dishes[0].selected);
  EXPECT_FALSE(again.state().dishes[1].selected);
}

TEST_F(MenusPageTest, CategoriesAreArrangedPerMenu) {
  page_.FormShow();
  page_.btNewCaipuClick("12", "午市");
  page_.btNewCaipuClick("13", "晚市");
  page_.sgCaipuSelectCell(0);  // no file: the standard categories
  EXPECT_EQ(Tree(), (std::vector<std::string>{"0:菜品类别", "1:凉菜", "1:热菜",
                                              "1:酒水"}));
  page_.tvCateChange(3);  // 酒水
  page_.Button17Click();
  page_.Button19Click();
  // Each line holds code, name and parent in 4 + 10 + 4 bytes.
  EXPECT_EQ(Read("txt\\类别菜谱12.TXT"),
            Gbk("0901凉菜      0901\r\n0903酒水      0903\r\n"
                "0902热菜      0902\r\n"));
  page_.sgCaipuSelectCell(1);
  page_.tvCateChange(1);
  // Selecting a menu reloads its categories from the files, so a move that was not saved is lost.
  page_.Button18Click();  // moved, then another menu without saving: lost
  page_.sgCaipuSelectCell(1);
  EXPECT_EQ(Tree()[1], "1:凉菜");
  page_.sgCaipuSelectCell(0);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"0:菜品类别", "1:凉菜", "1:酒水",
                                              "1:热菜"}));
  // The handhelds' list keeps the standard categories.
  EXPECT_EQ(gateway::data::GetCategoryList().Items(1).Name, "热菜");
  page_.tvCateChange(-1);
  page_.Button17Click();  // nothing selected: nothing moves
  EXPECT_EQ(Tree()[2], "1:酒水");
}

TEST_F(MenusPageTest, DeletingKeepsTheCategoryFile) {
  page_.FormShow();
  page_.btNewCaipuClick("12", "午市");
  page_.btNewCaipuClick("13", "晚市");
  page_.sgCaipuSelectCell(0);
  page_.sgCaipCheckBoxClick(4, 0, true);
  page_.Button19Click();
  page_.Button11Click();  // answered No
  EXPECT_EQ(page_.state().menus.size(), 2u);
  prompts_.QueueAnswer(platform::prompt::Answer::kYes);
  page_.sgCaipuSelectCell(0);
  page_.Button11Click();
  EXPECT_EQ(prompts_.shown().back().text, "你确定要删除这个菜谱？");
  EXPECT_EQ(Read("txt\\菜谱表.TXT"), Gbk("13   晚市      \r\n"));
  EXPECT_FALSE(fs::exists(File("txt\\菜谱12.TXT")));
  // 删除 keeps the category file, so a menu made again with code 12 reuses it.
  EXPECT_TRUE(fs::exists(File("txt\\类别菜谱12.TXT")));
  page_.btNewCaipuClick("12", "午市");  // again: empty dishes, old categories
  EXPECT_EQ(Read("txt\\菜谱12.TXT"), "");
}

}  // namespace
}  // namespace gateway::menuboard
