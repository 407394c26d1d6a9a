// The scaffolding every screens file shares: a demo restaurant in a scratch
// folder and the camera that writes and checks the pictures.
#ifndef APP_SCREENS_SUPPORT_H_
#define APP_SCREENS_SUPPORT_H_

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/demo_data.h"
#include "platform/db/connection.h"
#include "platform/db/connection_string.h"
#include "platform/db/insert_row.h"
#include "platform/money/money_text.h"
#include "platform/money/quantity.h"

namespace screens {

// A scratch program folder with the demo restaurant, removed at the end.
class DemoSite {
 public:
  DemoSite() {
    char pattern[] = "/tmp/qv-screens.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no folder");
    dir_ = pattern;
    spec_.backend = platform::db::Backend::kSqlite;
    spec_.provider = "SQLite";
    spec_.data_source = (dir_ / "demo.db").string();
    platform::db::Connection conn = Open();
    db::MakeDemoDatabase(conn);
    // Meal tickets may pay every line, so their page opens.
    conn.Execute(
        "UPDATE H_S_Character SET Selected = 1 WHERE "
        "Character_ID IN ('SP17', 'SP01', 'SP15', 'SC01')");
    AddOpenBill(conn);
  }
  ~DemoSite() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  platform::db::Connection Open() const {
    return platform::db::Connection::Open(spec_);
  }
  std::string connection_string() const {
    return platform::db::FormatConnectionString(spec_);
  }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  struct Line {
    const char* id;
    const char* name;
    const char* amount;
    const char* price;
    int free;
    int estimate;
  };

  // Table A001 with four lines: two plain, a free one and a weighed one
  // whose weight was not entered yet; table A002 with long names and wide
  // prices (two of them begin alike).
  static void AddOpenBill(platform::db::Connection& conn) {
    AddBill(conn, "24060100001", "{00000000-0000-0000-0000-000000000001}",
            "A001", "大厅1号",
            {{"02101", "宫保鸡丁", "1", "38", 0, 0},
             {"01101", "拍黄瓜", "2", "12", 0, 0},
             {"04101", "酸梅汤", "1", "8", 1, 0},
             {"02201", "清蒸鲈鱼", "1", "68", 0, 1}});
    AddBill(conn, "24060100002", "{00000000-0000-0000-0000-000000000002}",
            "A002", "大厅2号",
            {{"02202", "清蒸鲈鱼配时令鲜蔬", "1", "1288", 0, 0},
             {"02203", "清蒸鳜鱼配秘制酱汁", "2", "1388", 0, 0},
             {"02102", "宫保鸡丁(大份)", "10", "168", 0, 0},
             {"03101", "佛跳墙位上", "12", "998", 0, 0}});
  }

  static void AddBill(platform::db::Connection& conn, const char* bill_id,
                      const char* guid, const char* table_id,
                      const char* table_name,
                      std::initializer_list<Line> lines) {
    const auto yuan = [](const char* text) {
      return *platform::money::ParseMoney(text);
    };
    platform::db::InsertRow(conn, "H_C_BillInfo",
                            {{"Bill_ID", bill_id},
                             {"Bill_Guidcode", guid},
                             {"Table_ID", table_id},
                             {"Table_Name", table_name},
                             {"Hall_ID", 1},
                             {"CurrentStatus", 0},
                             {"IfBillChecked", 0},
                             {"DisCountRate", 100},
                             {"TableMealMoney", platform::money::Money()}});
    int order = 0;
    for (const Line& line : lines) {
      const platform::money::Money price = yuan(line.price);
      const platform::money::Money subtotal =
          line.free != 0
              ? platform::money::Money()
              : platform::money::MulQuantity(
                    price, *platform::money::ParseQuantity(line.amount));
      platform::db::InsertRow(conn, "H_C_BillDetail",
                              {{"Bill_ID", bill_id},
                               {"Dish_OrderID", ++order},
                               {"Dish_ID", line.id},
                               {"Dish_Name", line.name},
                               {"Dish_Unit", "份"},
                               {"Dish_Amount", yuan(line.amount)},
                               {"Dish_Price", price},
                               {"Dish_OriginalPrice", price},
                               {"Dish_SubTotal", subtotal},
                               {"Dish_BusinessMoney", subtotal},
                               {"Dish_IfDiscount", 1},
                               {"Dish_Discount", 100},
                               {"Dish_IfCalcService", 1},
                               {"Dish_Statue_Free", line.free},
                               {"Dish_IfEstimate", line.estimate}});
    }
  }

  std::filesystem::path dir_;
  platform::db::ConnectionSpec spec_;
};

class Shots {
 public:
  explicit Shots(std::filesystem::path out_dir)
      : out_dir_(std::move(out_dir)) {}

  void Take(const std::string& name, QWidget& widget) {
    if (!widget.isVisible()) widget.show();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    const std::filesystem::path file = out_dir_ / (name + ".png");
    if (!widget.grab().save(QString::fromStdString(file.string()), "PNG")) {
      std::cerr << "qv_screens: cannot write " << file << "\n";
    }
    files_.push_back(file);
    widget.hide();
  }

  // A bill dialog's `View` over `form` as `name`: full screen in mode 1,
  // else in a window of 1180 x 720; the form is closed afterwards.
  template <typename View, typename Form>
  void TakeBillDialog(Form& form, int mode, const std::string& name) {
    View view(form);
    if (mode != 1) {
      view.setWindowState(Qt::WindowNoState);
      view.resize(1180, 720);
    }
    view.Redraw();
    Take(name, view);
    form.FormClose();
  }

  // Every picture read back: written and of more than one colour.
  bool AllDrawn() const {
    bool good = true;
    for (const std::filesystem::path& file : files_) {
      const QImage image(QString::fromStdString(file.string()));
      if (image.isNull() || Blank(image)) {
        std::cerr << "qv_screens: missing or blank " << file << "\n";
        good = false;
      }
    }
    std::cout << "qv_screens: " << files_.size() << " pictures in " << out_dir_
              << "\n";
    return good;
  }

 private:
  static bool Blank(const QImage& image) {
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 2) {
      for (int x = 0; x < image.width(); x += 2) {
        if (image.pixel(x, y) != first) return false;
      }
    }
    return true;
  }

  std::filesystem::path out_dir_;
  std::vector<std::filesystem::path> files_;
};

// One group of forms: draws each in its main states through `shots`.
using ScreenGroup = void (*)(const DemoSite& site, Shots& shots);

}  // namespace screens

#endif  // APP_SCREENS_SUPPORT_H_
