/*
 * Backs the dish-picture page of the menu-board manager. It lists the menu's dishes, optionally by
 * category, each with its picture, media file and hidden flag, and writes edits to files under the
 * app directory and to the INI file. FormShow reads the widths and captions, fills the category
 * choices and selects the first one, which fills the grid. gdSelectCell makes a row current and
 * loads its English name, memo and pictures; most edit handlers then act on that current row. The
 * shared category and menu lists are read under `request_lock_`, and INI writes are made under
 * SettingsFileGuard. Failures of file work are shown through `prompts_`, not thrown.
 */
#include "gateway/menuboard/dish_pictures_page.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include "gateway/data/app_dir.h"
#include "gateway/data/category_list.h"
#include "gateway/data/folder_files.h"
#include "gateway/data/menu_list.h"
#include "gateway/menuboard/pad_dialogs.h"
#include "gateway/menuboard/pad_pictures.h"
#include "gateway/menuboard/picture_import.h"
#include "gateway/menuboard/text_lines.h"
#include "gateway/pay/settings_file_lock.h"
#include "platform/core/error.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/image/picture_file.h"
#include "platform/text/number_text.h"
#include "platform/text/trim.h"

namespace gateway::menuboard {
namespace {

namespace fs = std::filesystem;
using platform::text::StrToIntDefault;

// Every INI key this page reads or writes lives in this section.
constexpr std::string_view kSection = "KESTRIM";
// The hidden dishes' PIDs, one per line, read by ReadTextLines and rewritten whole by
// WriteTextLines.
constexpr std::string_view kHiddenList = "caippic\\CaipHids.lst";
constexpr std::string_view kPictureFilter = "jpg File (*.jpg *.png)";
constexpr std::string_view kMediaFilter =
    "媒体文件 (*.avi *.wav *.mpg *.mp3 *.mp4)";
constexpr std::string_view kIndexFilter = "text file (*.txt)";
// What a deleted picture and thumbnail hold.
constexpr std::string_view kDeletedPicture{"NULL\0", 5};
// A picture file of at most this many bytes counts as none.
constexpr std::uintmax_t kNoPictureBytes = 10;

// The media file and the description file share the stem: PID 01001 gives "CaipPic\01001.wav" and
// "CaipPic\01001m.txt".
std::string MediaStem(std::string_view pid) {
  return "CaipPic\\" + std::string(pid);
}

fs::path DescriptionPath(std::string_view pid) {
  return platform::files::AppPath(MediaStem(pid) + "m.txt");
}

// The existing file of the dish's media: ".wav" first, else the last found
// of ".avi", ".mp3", ".mp4" (so ".mp4" before ".mp3" before ".avi").
std::string FindMedia(std::string_view pid) {
  // An error while checking the file counts as no file.
  const auto existing = [&](const char* extension) -> std::string {
    const fs::path path = platform::files::AppPath(MediaStem(pid) + extension);
    std::error_code error;
    return fs::is_regular_file(path, error) ? path.string() : std::string();
  };
  std::string found = existing(".wav");
  if (!found.empty()) return found;
  // A later extension replaces an earlier find: with both .avi and .mp4 present, the .mp4 is
  // returned.
  for (const char* extension : {".avi", ".mp3", ".mp4"}) {
    std::string candidate = existing(extension);
    if (!candidate.empty()) found = std::move(candidate);
  }
  return found;
}

// A missing file or a size error means no picture. The 5-byte deleted marker is at most 10 bytes,
// so a deleted picture also counts as none.
bool HasPicture(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  return !error && size > kNoPictureBytes;
}

// A picture that cannot be loaded gives nullopt, so callers only test for a value.
std::optional<platform::image::Bitmap> LoadPicture(const fs::path& path) {
  try {
    return platform::image::LoadPictureFile(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The memo's text as lines: CR LF, CR or LF end a line.
std::vector<std::string> MemoLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      // A CR directly followed by LF ends one line, not two.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(std::move(line));
      line.clear();
    } else {
      line += text[i];
    }
  }
  // A last line without an ending is kept, while a trailing ending adds no empty line:
  // "a\r\n\r\nb" gives "a", "", "b".
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines,
                      std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += separator;
    text += lines[i];
  }
  return text;
}

}  // namespace

// The hidden list is read once here, kept in memory, and rewritten whole on each checkbox change.
// `extension_` is the INI file of the dishes' English names and memos.
DishPicturesPage::DishPicturesPage(platform::core::Mutex& request_lock,
                                   platform::prompt::Prompts& prompts,
                                   PadDialogs& dialogs,
                                   gateway::pay::WaitFactory wait_factory,
                                   const platform::core::Clock& clock)
    : request_lock_(request_lock),
      prompts_(prompts),
      dialogs_(dialogs),
      wait_factory_(std::move(wait_factory)),
      clock_(clock),
      extension_(platform::files::AppPath("TXT\\菜品表扩展.txt")),
      hidden_(ReadTextLines(kHiddenList)) {}

void DishPicturesPage::FormShow() {
  platform::files::IniFile ini(gateway::data::IniFilePath());
  // Widths are kept as the text typed; numbers are taken from it only when writing or using it.
  const std::string picture_width = ini.ReadString(kSection, "PICSIZE", "1024");
  const std::string thumb_width = ini.ReadString(kSection, "SMALLPIC", "266");
  state_.recommend_caption =
      ini.ReadString(kSection, "recommend_name", "特色菜品");
  state_.dailynew_caption =
      ini.ReadString(kSection, "dailynew_name", "新推菜品");
  // Going through the change handlers stores the text and also writes both widths back to the INI,
  // even when they are unchanged.
  edtXChange(picture_width);
  edtYChange(thumb_width);

  // Choice 0 is "<全部>", so `category_codes_[i - 1]` is the code of choice i.
  state_.categories = {"<全部>"};
  category_codes_.clear();
  {
    platform::core::MutexLock lock(request_lock_);
    const gateway::data::TCategoryList& categories =
        gateway::data::GetCategoryList();
    const gateway::data::TMenuList& menu = gateway::data::MenuList();
    for (int i = 0; i < categories.Count(); ++i) {
      const gateway::data::TCategory& category = categories.Items(i);
      // Categories without products are skipped for both lists together, which keeps names and
      // codes aligned.
      if (!gateway::data::CategoryHasProducts(category, menu)) continue;
      state_.categories.push_back(category.Name);
      category_codes_.push_back(category.Code);
    }
  }
  // Selecting choice 0 fills the grid with every dish.
  cbCateChange(0);
}

void DishPicturesPage::edtXChange(std::string_view text) {
  state_.picture_width_text = std::string(text);
  // Text that is not a number is written as 1024.
  WriteWidth("PICSIZE", StrToIntDefault(text, 1024));
}

void DishPicturesPage::edtYChange(std::string_view text) {
  state_.thumb_width_text = std::string(text);
  // Text that is not a number is written as 260.
  WriteWidth("SMALLPIC", StrToIntDefault(text, 260));
}

// The guard is taken before IniFile reads the file, so the read, change and save all happen under
// the lock; a failure is shown, not thrown.
void DishPicturesPage::WriteWidth(std::string_view key, int width) {
  try {
    // The file is saved whole: under its lock, as every writer of it.
    const gateway::pay::SettingsFileGuard lock(gateway::data::IniFilePath());
    platform::files::IniFile(gateway::data::IniFilePath())
        .WriteInteger(kSection, key, width);
  } catch (const std::exception& error) {
    ShowError(error);
  }
}

// The width handed to picture conversion and import; text that is not a number gives 583.
int DishPicturesPage::PictureWidth() const {
  return StrToIntDefault(state_.picture_width_text, 583);
}

int DishPicturesPage::ThumbWidth() const {
  return StrToIntDefault(state_.thumb_width_text, 260);
}

void DishPicturesPage::cbCateChange(int index) {
  // The range is 0 to size inclusive, because choice 0 stands for all and is not in
  // `category_codes_`.
  if (index < 0 || index > static_cast<int>(category_codes_.size())) return;
  state_.category = index;
  std::optional<std::string> code;  // "<全部>": every dish
  if (index > 0) code = category_codes_[static_cast<std::size_t>(index - 1)];
  FillDishGrid(code);
}

void DishPicturesPage::Rebuild() { cbCateChange(state_.category); }

void DishPicturesPage::FillDishGrid(
    const std::optional<std::string>& category_code) {
  // Clearing the rows also drops the selection, so after any refill no row is current until one is
  // selected again.
  state_.rows.clear();
  state_.current = -1;
  {
    // The lock is held only while copying from the menu; the file checks below run after it is
    // released.
    platform::core::MutexLock lock(request_lock_);
    const gateway::data::TMenuList& menu = gateway::data::MenuList();
    for (int i = 0; i < menu.Count(); ++i) {
      const gateway::data::TProduct& dish = menu.Items(i);
      if (category_code && dish.Category != *category_code) continue;
      DishPictureRow row;
      // The number is the dish's position in the whole menu, not in the filtered grid: the menu's
      // third dish shows 3 even when it is the only row.
      row.number = i + 1;  // counted as a person counts
      row.PID = dish.PID;
      row.Name1 = dish.Name1;
      row.Units = dish.Units;
      state_.rows.push_back(std::move(row));
    }
  }
  for (DishPictureRow& row : state_.rows) {
    row.hidden =
        std::find(hidden_.begin(), hidden_.end(), row.PID) != hidden_.end();
    try {
      const fs::path picture = DishPicturePaths(row.PID).picture;
      // Deleting is offered only when a picture over 10 bytes exists.
      if (HasPicture(picture)) {
        row.picture = picture.string();
        row.can_delete = true;
      }
      row.media = FindMedia(row.PID);
    } catch (const platform::core::IoError&) {
      // A PID that cannot name a file has no picture or media.
    }
  }
}

// Null when nothing is selected or the index no longer fits the rows.
DishPictureRow* DishPicturesPage::CurrentRow() {
  if (state_.current < 0 ||
      state_.current >= static_cast<int>(state_.rows.size()))
    return nullptr;
  return &state_.rows[static_cast<std::size_t>(state_.current)];
}

// Everything is reset first, so a row that cannot be drawn leaves no picture from the previous
// row.
void DishPicturesPage::ShowRowPictures() {
  state_.encrypted_shown = false;
  state_.picture_shown = state_.thumbnail_shown = false;
  state_.picture = state_.thumbnail = {};
  const DishPictureRow* row = CurrentRow();
  // A row with no picture shows nothing at all and does not set the encrypted indicator.
  if (row == nullptr || row->picture.empty()) return;
  try {
    const DishPictureFiles files = DishPicturePaths(row->PID);
    if (std::optional<platform::image::Bitmap> thumbnail =
            LoadPicture(files.thumbnail)) {
      state_.thumbnail = std::move(*thumbnail);
      state_.thumbnail_shown = true;
    }
    const std::optional<std::string> bytes =
        platform::files::ReadFileIfExists(files.picture);
    // Only a main picture sniffed as JPEG is loaded. Any other content, a failed load or an
    // exception ends with `encrypted_shown` set, while a loaded thumbnail still shows.
    if (bytes && platform::image::SniffPicture(*bytes) ==
                     platform::image::PictureKind::kJpeg) {
      if (std::optional<platform::image::Bitmap> picture =
              LoadPicture(files.picture)) {
        state_.picture = std::move(*picture);
        state_.picture_shown = true;
        return;
      }
    }
  } catch (const std::exception&) {
  }
  state_.encrypted_shown = true;
}

void DishPicturesPage::gdSelectCell(int row) {
  if (row < 0 || row >= static_cast<int>(state_.rows.size())) return;
  state_.current = row;
  // While `loading_` is set, edtECaipnameChange and mMemoChange update the state but do not write
  // to files.
  loading_ = true;
  const DishPictureRow& dish = state_.rows[static_cast<std::size_t>(row)];
  state_.english_name = extension_.ReadString(dish.PID, "Eng", "");
  state_.memo = extension_.ReadString(dish.PID, "memo", "");
  // The memo comes from the INI first. If that is empty, it is read from the description file with
  // its lines joined by CR LF, and a failed read leaves it empty.
  if (state_.memo.empty()) {
    try {
      state_.memo =
          JoinLines(ReadTextLines(MediaStem(dish.PID) + "m.txt"), "\r\n");
    } catch (const std::exception&) {
    }
  }
  ShowRowPictures();
  loading_ = false;
  state_.media = dish.media;
}

void DishPicturesPage::edtECaipnameChange(std::string_view text) {
  state_.english_name = std::string(text);
  const DishPictureRow* row = CurrentRow();
  // The text is kept in the state even when there is no row or the page is loading; only the write
  // is skipped.
  if (loading_ || row == nullptr) return;
  try {
    extension_.WriteString(row->PID, "Eng", text);
  } catch (const std::exception& error) {
    ShowError(error);
  }
}

void DishPicturesPage::mMemoChange(std::string_view text) {
  state_.memo = std::string(text);
  const DishPictureRow* row = CurrentRow();
  if (loading_ || row == nullptr) return;
  try {
    const std::vector<std::string> lines = MemoLines(text);
    // Non-empty text is written line by line to the description file, and empty text removes the
    // file. The INI memo gets the lines joined by spaces: "a\r\nb" writes lines a and b, and "a b"
    // to the INI.
    if (!text.empty()) {
      WriteTextLines(MediaStem(row->PID) + "m.txt", lines);
    } else {
      std::filesystem::remove(DescriptionPath(row->PID));
    }
    extension_.WriteString(row->PID, "memo", JoinLines(lines, " "));
  } catch (const std::exception& error) {
    ShowError(error);
  }
}

void DishPicturesPage::Image1DblClick() {
  DishPictureRow* row = CurrentRow();
  if (row == nullptr) return;
  // The shown flags are cleared before the dialog, so a cancelled choice leaves both pictures
  // hidden.
  state_.picture_shown = state_.thumbnail_shown = false;
  const std::optional<std::string> chosen =
      dialogs_.ChooseFile("选择照片", kPictureFilter, last_path_);
  if (!chosen) return;
  // The chosen path becomes the starting point of the next file dialog.
  last_path_ = *chosen;
  try {
    const DishPictureFiles files = DishPicturePaths(row->PID);
    // On success, the row points at the new picture and both pictures are reloaded. A failed
    // conversion or any exception clears the row's picture instead.
    if (ConvertPicture(*chosen, files, PictureWidth(), ThumbWidth()).ok) {
      row->picture = files.picture.string();
      ShowRowPictures();
      return;
    }
  } catch (const std::exception&) {
  }
  row->picture.clear();
}

void DishPicturesPage::btGetThumbClick() {
  const DishPictureRow* row = CurrentRow();
  if (row == nullptr || row->PID.empty()) return;
  try {
    const DishPictureFiles files = DishPicturePaths(row->PID);
    // If MakeThumbnail returns false, a notice is shown and the current thumbnail is left as it
    // is.
    if (!MakeThumbnail(files.picture, files.thumbnail, ThumbWidth())) {
      prompts_.ShowInfo("这个菜品没有可用的图片，不能生成缩略图。", "提示");
      return;
    }
    if (std::optional<platform::image::Bitmap> thumbnail =
            LoadPicture(files.thumbnail)) {
      state_.thumbnail = std::move(*thumbnail);
      state_.thumbnail_shown = true;
    }
  } catch (const std::exception& error) {
    ShowError(error);
  }
}

void DishPicturesPage::gdButtonClick(int column, int row) {
  // Only column 7, the delete button, acts. The deleted marker is written atomically over both
  // files, so HasPicture sees no picture, and the rebuild rereads the grid and drops the
  // selection.
  if (column != 7 || row < 0 || row >= static_cast<int>(state_.rows.size()))
    return;
  const std::string pid = state_.rows[static_cast<std::size_t>(row)].PID;
  try {
    const DishPictureFiles files = DishPicturePaths(pid);
    platform::files::WriteFileAtomically(files.picture, kDeletedPicture);
    platform::files::WriteFileAtomically(files.thumbnail, kDeletedPicture);
  } catch (const std::exception& error) {
    ShowError(error);
  }
  Rebuild();
}

void DishPicturesPage::gdCheckBoxClick(int column, int row, bool checked) {
  // Only column 8, the hidden checkbox, acts. The membership tests keep a PID from being listed
  // twice or removed when absent, and the whole list is rewritten.
  if (column != 8 || row < 0 || row >= static_cast<int>(state_.rows.size()))
    return;
  DishPictureRow& dish = state_.rows[static_cast<std::size_t>(row)];
  const auto at = std::find(hidden_.begin(), hidden_.end(), dish.PID);
  if (checked && at == hidden_.end()) hidden_.push_back(dish.PID);
  if (!checked && at != hidden_.end()) hidden_.erase(at);
  dish.hidden = checked;
  try {
    WriteTextLines(kHiddenList, hidden_);
  } catch (const std::exception& error) {
    ShowError(error);
  }
}

void DishPicturesPage::Button6Click() {
  DishPictureRow* row = CurrentRow();
  if (row == nullptr) return;
  const std::optional<std::string> chosen =
      dialogs_.ChooseFile("选择媒体文件", kMediaFilter, last_path_);
  if (!chosen) return;
  last_path_ = *chosen;
  try {
    // The PID is checked here because this path is built from it directly rather than through
    // DishPicturePaths; a refused PID is shown as an error.
    if (!gateway::data::IsPlainName(row->PID))
      throw platform::core::IoError("dish code refused as a file name");
    const fs::path target = platform::files::AppPath(
        MediaStem(row->PID) + fs::path(*chosen).extension().string());
    fs::create_directories(target.parent_path());
    fs::copy_file(*chosen, target, fs::copy_options::overwrite_existing);
    row->media = state_.media = target.string();
  } catch (const std::exception& error) {
    ShowError(error);
  }
}

// The clicked row becomes current before routing: column 5 chooses a picture and column 6 chooses
// a media file.
void DishPicturesPage::gdEllipsClick(int column, int row) {
  if (row < 0 || row >= static_cast<int>(state_.rows.size())) return;
  state_.current = row;
  if (column == 5) Image1DblClick();
  if (column == 6) Button6Click();
}

void DishPicturesPage::btImportPicClick() {
  prompts_.ShowInfo(
      "图片导入：选择一个图片索引文本文件；\n"
      "按每行菜品编号8位、菜品图片路径200位。 例如：\n"
      "01001   http://192.168.1.10/pic/01001.jpg\n"
      "01002   http://192.168.1.10/pic/01002.png\n"
      "01003   http://www.example.com/caip/01003.jpg\n"
      "\n"
      "即可批量导入菜品图片。",
      "提示");
  const std::optional<std::string> chosen =
      dialogs_.ChooseFile("选择照片", kIndexFilter, last_path_);
  if (!chosen) return;
  const fs::path index(*chosen);
  // The next dialog starts in the index file's folder, kept with a trailing slash.
  last_path_ = index.parent_path().string() + "/";
  std::string lower = *chosen;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  // A path with ".txt" nowhere in it, case ignored, imports nothing. A notice appears only when
  // its folder is the pictures folder itself.
  if (lower.find(".txt") == std::string::npos) {
    try {
      std::error_code ignored;
      const fs::path pictures = platform::files::AppPath("caippic");
      if (fs::equivalent(index.parent_path(), pictures, ignored)) {
        prompts_.ShowInfo("不能选择这个目录导入：" + last_path_, "提示");
      }
    } catch (const std::exception&) {
    }
    return;
  }
  // The factory's wait window is used when there is one; otherwise the local HeadlessWait takes
  // the progress.
  std::unique_ptr<gateway::pay::TfrmWait> wait =
      wait_factory_ ? wait_factory_() : nullptr;
  gateway::pay::HeadlessWait no_wait;
  try {
    const fs::path log = ImportPictures(index, {PictureWidth(), ThumbWidth()},
                                        wait ? *wait : no_wait, clock_);
    // The wait window is closed before the log is opened, and on failure before the error is
    // shown.
    wait.reset();
    dialogs_.OpenDocument(log.string());
  } catch (const std::exception& error) {
    wait.reset();
    ShowError(error);
  }
}

void DishPicturesPage::RenameList(std::string_view key, std::string& caption) {
  const std::optional<std::string> typed =
      prompts_.Input("请输入按钮名称", "注意", "");
  // A cancelled or blank name changes nothing. The caption changes only after the INI write has
  // succeeded.
  if (!typed || platform::text::TrimSpaceAndControls(*typed).empty()) return;
  try {
    const gateway::pay::SettingsFileGuard lock(gateway::data::IniFilePath());
    platform::files::IniFile(gateway::data::IniFilePath())
        .WriteString(kSection, key, *typed);
    caption = *typed;
  } catch (const std::exception& error) {
    ShowError(error);
  }
}

void DishPicturesPage::btGoodCaipClick() {
  RenameList("recommend_name", state_.recommend_caption);
}

void DishPicturesPage::btNewCaipClick() {
  RenameList("dailynew_name", state_.dailynew_caption);
}

// The exception's text is shown as a notice, so errors never leave the page's handlers.
void DishPicturesPage::ShowError(const std::exception& error) {
  prompts_.ShowInfo(error.what(), "错误");
}

}  // namespace gateway::menuboard
