// BackEndFixture: the back-end over a fresh demo restaurant (SQLite, or a
// new PostgreSQL database when QV_TEST_PG is set) with its start-up data
// loaded, the bill commands registered and its tickets going to a folder
// print sink; and builders of the requests the gateway writes. Tests only;
// one thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/commands/checkout_commands.h"
#include "backend/gate/gate_dispatch.h"
#include "backend/gate/handler_services.h"
#include "backend/libraries/bill_library_cores.h"
#include "backend/print/kitchen_outbox.h"
#include "backend/service/hand_set_list.h"
#include "backend/service/request_log.h"
#include "backend/service/run_list.h"
#include "backend/service/server_data.h"
#include "backend/service/server_time.h"
#include "backoffice/common/data/demo_database.h"
#include "gate/gate_request.h"
#include "platform/db/connection.h"
#include "platform/print/raw_printer.h"
#include "platform/print/switchable_printer_fake.h"

namespace backend::testing {

// One dish line of a DC request, as the gateway fills it:
//   Dish("05001").Unit("套").Marker("M").Price("88")
struct DishSpec {
  std::string code;  // the dish code field (e.g. "02101")
  std::string quantity = "1";
  std::string unit = "份";
  std::string flavours;       // the short field
  std::string long_flavours;  // 74-124
  std::string set_marker;     // "M" parent, "1" member
  std::string wait_call;      // "1": waits to be called
  std::string price = "-1";
  std::string added_amount;
  std::string order_key;  // empty: the request's key

  DishSpec& Qty(std::string v) {
    quantity = std::move(v);
    return *this;
  }
  DishSpec& Unit(std::string v) {
    unit = std::move(v);
    return *this;
  }
  DishSpec& Flavours(std::string v) {
    flavours = std::move(v);
    return *this;
  }
  DishSpec& LongFlavours(std::string v) {
    long_flavours = std::move(v);
    return *this;
  }
  DishSpec& Marker(std::string v) {
    set_marker = std::move(v);
    return *this;
  }
  DishSpec& Wait() {
    wait_call = "1";
    return *this;
  }
  DishSpec& Price(std::string v) {
    price = std::move(v);
    return *this;
  }
  DishSpec& Added(std::string v) {
    added_amount = std::move(v);
    return *this;
  }
};

inline DishSpec Dish(std::string code) {
  DishSpec dish;
  dish.code = std::move(code);
  return dish;
}

class BackEndFixture {
 public:
  // nullptr for PostgreSQL without QV_TEST_PG. `prepare` runs on the fresh
  // demo database before the start-up load (extra rows, switches), and
  // `prepare_folder` on the program folder (files an earlier build left).
  static std::unique_ptr<BackEndFixture> Make(
      platform::db::Backend backend,
      const std::function<void(platform::db::Connection&)>& prepare = {},
      const std::function<void(const std::filesystem::path&)>& prepare_folder =
          {});
  ~BackEndFixture();

  // One request through DispatchGateCommand; its answer lines.
  GateLines Send(const gate::GateRequest& request);
  GateLines Send(GateLines lines);
  // The answer as UTF-8 lines.
  static std::vector<std::string> Text(const GateLines& answer);

  platform::db::Connection Open() const { return db_->Open(); }
  const std::filesystem::path& dir() const { return db_->dir(); }
  ServerData& data() { return data_; }
  HandSetList& hand_sets() { return hand_sets_; }
  RunList& run_list() { return run_list_; }
  RequestLog& request_log() { return request_log_; }
  ServerTime& server_time() { return server_time_; }
  HandlerServices& services() { return *services_; }
  // Prints the stored kitchen tickets after each order; its reports go to
  // the request log and the run list as the service's do.
  KitchenOutbox& kitchen_outbox() { return *kitchen_outbox_; }
  // The libraries' cores the summary and checkout commands call, on the
  // fixture's folder.
  CoreBillLibraries& libraries() { return *libraries_; }
  const HandSetSettings& settings() const { return settings_; }
  int notifies() const { return notifies_; }

  // Routes the tickets by `map` from now on (the default sends every
  // printer name to the folder sink).
  void SetPrinterMap(platform::print::PrinterMap map);
  // The print jobs the folder sink received, in order (raw GBK bytes).
  std::vector<std::string> PrintJobs() const;

  // The handset list as a back-end started again holds it: nobody is
  // logged on anywhere.
  void ForgetLogins();

  // DL of `employee` with `password` at handset `terminal`; asserts nothing.
  GateLines Login(const std::string& terminal, const std::string& employee,
                  const std::string& password);
  // KT of `desk` by `inputer` with `guests` (waiter line 3 `waiter`).
  GateLines OpenTable(const std::string& terminal, const std::string& desk,
                      int guests, const std::string& inputer,
                      const std::string& waiter = "");

 private:
  BackEndFixture() = default;

  std::unique_ptr<backoffice::common::testing::DemoDatabase> db_;
  HandSetSettings settings_;
  ServerData data_;
  HandSetList hand_sets_;
  RunList run_list_{platform::core::SystemClock::Instance()};
  RequestLog request_log_;
  ServerTime server_time_;
  platform::print::SwitchablePrinter printer_;
  std::unique_ptr<KitchenOutbox> kitchen_outbox_;
  std::unique_ptr<HandlerServices> services_;
  std::unique_ptr<CoreBillLibraries> libraries_;
  std::unique_ptr<CheckoutServices> checkout_;
  GateCommandTable table_;
  int notifies_ = 0;
};

// The request builders.
gate::GateRequest LoginRequest(const std::string& terminal,
                               const std::string& employee,
                               const std::string& password);
gate::GateRequest OpenTableRequest(const std::string& terminal,
                                   const std::string& desk, int guests,
                                   const std::string& inputer,
                                   const std::string& waiter = "");
gate::GateRequest EditTableHeadRequest(const std::string& terminal,
                                       const std::string& desk, int guests,
                                       const std::string& waiter);
gate::GateRequest OrderRequest(const std::string& terminal,
                               const std::string& desk,
                               const std::string& order_key,
                               const std::vector<DishSpec>& dishes);

// A request whose line 2 is the desk and the UID only (ZDCX, ZDYJ, DJZD,
// DKYD, ZDZ, HJ ...); `code` must have a kHead line with a "desk" field.
gate::GateRequest DeskRequest(const std::string& code,
                              const std::string& terminal,
                              const std::string& desk);

// One payment line of a ZFJZ request.
struct PaySpec {
  std::string pay_kind;  // "WeiXin", "AliPay", "Cash" ...
  std::string amount;
  // The code payment's order id (oid); empty: "T", the desk and the kind,
  // so that the payments of two bills are two payments.
  std::string order_id = {};
};

// ZFJZ of `desk` for the bill `amount` the handheld showed, paid by
// `payments`, with the gateway's key of the settlement `order_key`.
gate::GateRequest CheckoutPayRequest(const std::string& terminal,
                                     const std::string& desk,
                                     const std::string& amount,
                                     const std::vector<PaySpec>& payments,
                                     const std::string& order_key = "");

}  // namespace backend::testing
