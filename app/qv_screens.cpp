// qv_screens OUT_DIR: opens every form of the suite on Qt's offscreen
// platform, on a fresh demo restaurant with one open bill, in its main
// states, and writes OUT_DIR/<FormName>-<state>.png for each. Then reads
// every picture back: exit 1 when one is missing or blank (a single
// colour), 2 for a wrong call.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "backoffice/checkout/checkout_companions.h"
#include "backoffice/checkout/pay_bill_form.h"
#include "backoffice/checkout/pay_bill_view.h"
#include "backoffice/checkout/query_dlg_view.h"
#include "backoffice/companions/card_types_view.h"
#include "backoffice/companions/input_card_view.h"
#include "backoffice/companions/sq_view.h"
#include "backoffice/companions/table_list_view.h"
#include "db/demo_data.h"
#include "platform/db/connection.h"
#include "platform/db/connection_string.h"
#include "platform/db/insert_row.h"
#include "platform/money/money_text.h"
#include "platform/prompt/headless_prompts.h"

namespace {

namespace checkout = backoffice::checkout;
namespace companions = backoffice::companions;
using platform::money::Money;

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
  // Table A001 with four lines: two plain, a free one and a weighed one
  // whose weight was not entered yet.
  static void AddOpenBill(platform::db::Connection& conn) {
    const auto yuan = [](const char* text) {
      return *platform::money::ParseMoney(text);
    };
    platform::db::InsertRow(
        conn, "H_C_BillInfo",
        {{"Bill_ID", "24060100001"},
         {"Bill_Guidcode", "{00000000-0000-0000-0000-000000000001}"},
         {"Table_ID", "A001"},
         {"Table_Name", "大厅1号"},
         {"Hall_ID", 1},
         {"CurrentStatus", 0},
         {"IfBillChecked", 0},
         {"DisCountRate", 100},
         {"TableMealMoney", Money()}});
    struct Line {
      const char* id;
      const char* name;
      const char* amount;
      const char* price;
      int free;
      int estimate;
    };
    const Line lines[] = {{"02101", "宫保鸡丁", "1", "38", 0, 0},
                          {"01101", "拍黄瓜", "2", "12", 0, 0},
                          {"04101", "酸梅汤", "1", "8", 1, 0},
                          {"02201", "清蒸鲈鱼", "1", "68", 0, 1}};
    int order = 0;
    for (const Line& line : lines) {
      const Money price = yuan(line.price);
      const Money subtotal =
          line.free != 0
              ? Money()
              : platform::money::MulQuantity(
                    price, *platform::money::ParseQuantity(line.amount));
      platform::db::InsertRow(conn, "H_C_BillDetail",
                              {{"Bill_ID", "24060100001"},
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

void CompanionScreens(const DemoSite& site, Shots& shots) {
  const companions::CallerDatabase database{"", "", "",
                                            site.connection_string()};
  companions::SqForm sq(database, "0001");
  sq.FormCreate("1;2;1;24060100001;ZK;折扣;85;");
  companions::SqView sq_view(sq);
  shots.Take("SqForm-request", sq_view);

  companions::CardTypesForm card_types(site.dir());
  card_types.FormCreate("1;2;");
  companions::CardTypesView card_types_view(card_types);
  shots.Take("CardTypesForm-methods", card_types_view);

  companions::InputCardForm input_card(database);
  input_card.FormCreate("1;1;");
  companions::InputCardView input_card_view(input_card);
  shots.Take("InputCardForm-card", input_card_view);

  companions::TableListForm table_list(database);
  table_list.FormCreate("1;2;;");
  companions::TableListView table_list_view(table_list);
  shots.Take("TableListForm-tables", table_list_view);
}

// Companions answer as a missing library would: nobody authorises here.
class NoCompanions final : public checkout::CheckoutCompanions {
 public:
  std::string Call(std::string_view, std::string_view) override {
    return "1;no called;";
  }
  bool AskOtherUserAuth(int, int, std::string_view, std::string_view,
                        std::string_view, Money) override {
    return false;
  }
};

void CheckoutScreens(const DemoSite& site, Shots& shots) {
  platform::db::Connection conn = site.Open();
  backoffice::common::ModuleSettings settings;
  settings.AppDir = site.dir();
  settings.CashierID = "9999";  // no discount or waiver limits
  settings.CashierName = "店长";
  settings.LocalComputer = "POS1";
  platform::prompt::HeadlessPrompts prompts([](std::string_view) {},
                                            platform::prompt::Answer::kYes);
  NoCompanions no_companions;
  const auto run =
      [&](int mode, const char* bill,
          const std::function<void(checkout::TFrm_PayBill&)>& steps,
          const std::string& name) {
        checkout::TFrm_PayBill form(
            checkout::CheckoutServices{.settings = settings,
                                       .conn = conn,
                                       .prompts = prompts,
                                       .companions = no_companions,
                                       .query = nullptr,
                                       .print = nullptr});
        form.CreateForBill(bill, mode);
        steps(form);
        checkout::PayBillView view(form);
        if (mode != 1) {
          view.setWindowState(Qt::WindowNoState);
          view.resize(1180, 720);
        }
        view.Redraw();
        shots.Take(name, view);
        form.FormClose();
      };
  const auto nothing = [](checkout::TFrm_PayBill&) {};
  const auto choose = [](checkout::TFrm_PayBill& form, int index) {
    form.cmbxTypeChange(index);
    form.cmbxTypeExit();
  };
  run(2, "", nothing, "TFrm_PayBill-empty");
  run(2, "24060100001", nothing, "TFrm_PayBill-loaded");
  run(
      2, "24060100001",
      [&](checkout::TFrm_PayBill& form) {
        choose(form, 0);
        form.edtPayMoneyChange("200");
        form.edtPayMoneyKeyDown(13);
      },
      "TFrm_PayBill-paid");
  run(
      2, "24060100001", [&](checkout::TFrm_PayBill& form) { choose(form, 1); },
      "TFrm_PayBill-bankcard");
  run(
      2, "24060100001",
      [&](checkout::TFrm_PayBill& form) {
        choose(form, 4);
        form.edtGuestIDKeyUp("9");
      },
      "TFrm_PayBill-credit");
  run(
      2, "24060100001",
      [&](checkout::TFrm_PayBill& form) {
        choose(form, 5);
        (void)form.dbGrdMealTicketSetNums(0, "1");
      },
      "TFrm_PayBill-tickets");
  run(
      1, "24060100001",
      [&](checkout::TFrm_PayBill& form) { form.ControlEnter("edtPayMoney"); },
      "TFrm_PayBill-keypad");

  checkout::TFrm_QueryDlg query("是", "否", "付款不足,是否优惠?", "付款提示");
  checkout::QueryDlgView query_view(query);
  shots.Take("TFrm_QueryDlg-question", query_view);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: qv_screens OUT_DIR\n";
    return 2;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  try {
    const std::filesystem::path out_dir = argv[1];
    std::filesystem::create_directories(out_dir);
    DemoSite site;
    Shots shots(out_dir);
    CompanionScreens(site, shots);
    CheckoutScreens(site, shots);
    return shots.AllDrawn() ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << "qv_screens: " << error.what() << "\n";
    return 1;
  }
}
