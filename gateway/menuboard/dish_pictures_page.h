// The page "菜品图片" of the menu-board manager TfrmPadTools: each dish's
// picture and thumbnail, English name and description, sound or video file,
// the hidden dishes and the names of the two special dish lists, all kept in
// files under AppDir that the handhelds are served. The headless model; the
// Qt view (dish_pictures_view.h) shows its state and forwards each event.
// Main thread only; the process-wide menu and category list are read under
// the request lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/pay/wait_form.h"
#include "platform/core/clock.h"
#include "platform/core/mutex.h"
#include "platform/files/ini_file.h"
#include "platform/image/bitmap.h"
#include "platform/prompt/prompts.h"

namespace gateway::menuboard {

class PadDialogs;

// One dish row of the grid `gd` (the header row is the view's).
struct DishPictureRow {
  int number = 0;           // column 0: the dish's place in MenuList, from 1
  std::string PID;          // column 1
  std::string Name1;        // column 2
  std::string Units;        // column 3
  std::string picture;      // column 5: the picture's path when it exists
  std::string media;        // column 6: the media file's path when one exists
  bool can_delete = false;  // column 7: the button "删除"
  bool hidden = false;      // column 8
};

struct DishPicturesState {
  // cbCate: "<全部>" first, then the categories that have dishes.
  std::vector<std::string> categories;
  int category = 0;
  std::vector<DishPictureRow> rows;
  int current = -1;                // the selected row, -1 when none
  std::string picture_width_text;  // edtX
  std::string thumb_width_text;    // edtY
  std::string recommend_caption;   // btGoodCaip
  std::string dailynew_caption;    // btNewCaip
  std::string english_name;        // edtECaipname
  std::string memo;                // mMemo, lines joined by CR LF
  std::string media;               // Edit2
  bool picture_shown = false;      // Image1
  bool thumbnail_shown = false;    // Image2
  bool encrypted_shown = false;    // Label5 "已加密"
  platform::image::Bitmap picture;
  platform::image::Bitmap thumbnail;
};

class DishPicturesPage {
 public:
  // Reads the extension file and the hidden list (FormCreate). Keeps
  // references to every argument; `request_lock` is the lock of the
  // handheld requests, under which MenuList and GetCategoryList are read.
  DishPicturesPage(platform::core::Mutex& request_lock,
                   platform::prompt::Prompts& prompts, PadDialogs& dialogs,
                   gateway::pay::WaitFactory wait_factory,
                   const platform::core::Clock& clock =
                       platform::core::SystemClock::Instance());

  // The widths, the list names and the category list, with every dish in
  // the grid ("<全部>").
  void FormShow();
  // The entry chosen in cbCate fills the grid with its dishes; index 0
  // "<全部>" with every dish.
  void cbCateChange(int index);
  void gdSelectCell(int row);
  void edtECaipnameChange(std::string_view text);
  // `text`: the memo's lines joined by CR LF.
  void mMemoChange(std::string_view text);
  // Picture import for the current row (also the double-clicks of Image2 and
  // of the group).
  void Image1DblClick();
  void btGetThumbClick();
  // Column 7: deletes the row's picture and thumbnail.
  void gdButtonClick(int column, int row);
  // Column 8: hides or shows the dish.
  void gdCheckBoxClick(int column, int row, bool checked);
  // Media import for the current row.
  void Button6Click();
  // The ellipsis of column 5 (picture import) or 6 (media import).
  void gdEllipsClick(int column, int row);
  void btImportPicClick();
  void btGoodCaipClick();
  void btNewCaipClick();
  void edtXChange(std::string_view text);
  void edtYChange(std::string_view text);

  const DishPicturesState& state() const { return state_; }
  const std::vector<std::string>& HiddenDishes() const { return hidden_; }

 private:
  // The dishes of `category_code`, or every dish when it is nullopt.
  void FillDishGrid(const std::optional<std::string>& category_code);
  void Rebuild();
  void ShowRowPictures();
  void ShowError(const std::exception& error);
  void RenameList(std::string_view key, std::string& caption);
  void WriteWidth(std::string_view key, int width);
  // The current row, or nullptr when none.
  DishPictureRow* CurrentRow();
  int PictureWidth() const;
  int ThumbWidth() const;

  platform::core::Mutex& request_lock_;
  platform::prompt::Prompts& prompts_;
  PadDialogs& dialogs_;
  gateway::pay::WaitFactory wait_factory_;
  const platform::core::Clock& clock_;
  platform::files::IniFile extension_;
  std::vector<std::string> hidden_;
  std::vector<std::string> category_codes_;
  std::string last_path_;
  bool loading_ = false;
  DishPicturesState state_;
};

}  // namespace gateway::menuboard
