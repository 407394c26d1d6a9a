// The menu-board manager's pages, as tabs of the gateway's settings window:
// the dish pictures (a category chosen, a dish with its picture selected)
// and the menus (one menu selected with its dishes and categories); and the
// manager's own window with both.
#include <memory>

#include "app/screens.h"
#include "backend/tables/base_tables.h"
#include "gateway/data/category_list.h"
#include "gateway/data/menu_list.h"
#include "gateway/menuboard/dish_pictures_view.h"
#include "gateway/menuboard/menus_view.h"
#include "gateway/menuboard/pad_dialogs.h"
#include "gateway/menuboard/pad_pictures.h"
#include "gateway/menuboard/pad_tools_view.h"
#include "platform/files/app_dir.h"
#include "platform/image/jpeg_file.h"
#include "platform/prompt/headless_prompts.h"

namespace screens {
namespace {

namespace menuboard = gateway::menuboard;
namespace image = platform::image;

// A plate on a table: something a person recognises as a dish photo's place.
image::Bitmap DishPhoto(image::Color plate) {
  image::Bitmap photo(800, 500, 0x8B5A2B);
  for (int y = 0; y < 500; ++y) {
    for (int x = 0; x < 800; ++x) {
      const int dx = x - 400, dy = y - 250;
      const int r2 = dx * dx + dy * dy * 2;
      if (r2 < 200 * 200)
        photo.set_pixel(x, y, r2 < 140 * 140 ? plate : 0xF4F4F0);
    }
  }
  return photo;
}

}  // namespace

void MenuBoardScreens(const DemoSite& site, Shots& shots) {
  platform::files::ScopedAppDir app_dir(site.dir());
  {
    platform::db::Connection conn = site.Open();
    backend::BaseTablesSettings settings;
    settings.dish_type_prefix_length = 2;  // dish 01101 is of type 01
    backend::ExportBaseTables(conn, settings,
                              [](std::string_view, std::string_view) {});
  }
  gateway::data::SetMenuList(std::make_unique<gateway::data::TMenuList>());
  gateway::data::GetCategoryList().Reload();
  platform::core::Mutex request_lock;
  platform::prompt::HeadlessPrompts prompts([](std::string_view) {},
                                            platform::prompt::Answer::kNo);
  menuboard::HeadlessPadDialogs dialogs;

  {
    menuboard::DishPicturesView shown(request_lock, prompts, nullptr, &dialogs);
    shown.resize(980, 560);
    shots.Take("DishPicturesPage-show", shown);
  }
  const gateway::data::TMenuList& menu = gateway::data::MenuList();
  const std::string first_category =
      menu.Count() > 0 ? menu.Items(0).Category : "";
  int pictured = 0;
  for (int i = 0; i < menu.Count() && pictured < 2; ++i) {
    if (menu.Items(i).Category != first_category) continue;
    menuboard::ConvertPictureBytes(
        image::EncodeJpeg(DishPhoto(pictured == 0 ? 0x3C8C3C : 0xC8502D), 90),
        menuboard::DishPicturePaths(menu.Items(i).PID), 1024, 266);
    ++pictured;
  }
  {
    menuboard::DishPicturesView view(request_lock, prompts, nullptr, &dialogs);
    menuboard::DishPicturesPage& page = view.page();
    for (int c = 1; c < static_cast<int>(page.state().categories.size()); ++c) {
      page.cbCateChange(c);
      if (!page.state().rows.empty() && !page.state().rows[0].picture.empty())
        break;
    }
    page.gdCheckBoxClick(8, 1, true);
    page.gdSelectCell(0);
    page.edtECaipnameChange("Cucumber salad");
    page.mMemoChange("清脆爽口\r\n夏日凉菜");
    view.Redraw();
    view.resize(980, 560);
    shots.Take("DishPicturesPage-picture", view);
  }
  {
    menuboard::MenusView view(request_lock, prompts);
    menuboard::MenusPage& page = view.page();
    page.btNewCaipuClick("1", "午市菜谱");
    page.btNewCaipuClick("2", "晚市菜谱");
    page.sgCaipuSelectCell(0);
    page.Button12Click();
    page.sgCaipCheckBoxClick(4, 1, false);
    page.tvCateChange(2);
    page.Button18Click();
    view.Redraw();
    view.resize(1000, 560);
    shots.Take("MenusPage-menu", view);
  }
  {
    // The manager as 资料管理 opens it: both pages, the pictures first.
    menuboard::PadToolsView manager(request_lock, prompts, nullptr, &dialogs);
    shots.Take("TfrmPadTools-show", manager);
  }
}

}  // namespace screens
