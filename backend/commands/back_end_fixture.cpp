/*
 * Builds a test back-end over a fresh demo database and supplies builders for the gateway
 * requests. Make opens the demo database and lets the caller seed rows and folder files. It then
 * loads the start-up data, sends every printer name to a prints folder, and wires the kitchen
 * outbox, handler services, bill libraries and checkout services into one command table. Send runs
 * request lines through that table and hands the same lines back as the answer, counting
 * notifications; Text and PrintJobs read the results back. Each request builder fills a head line
 * plus any extra, text, dish or payment lines of one gateway code.
 */
#include "backend/commands/back_end_fixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "backend/commands/bill_queries.h"
#include "backend/commands/login_commands.h"
#include "backend/commands/order_dishes.h"
#include "backend/commands/table_commands.h"
#include "backend/print/bill_query_ticket.h"
#include "platform/text/cp936.h"

namespace backend::testing {

namespace {

using gate::GateLineBuilder;
using gate::GateRequest;
using gate::LineKind;

}  // namespace

std::unique_ptr<BackEndFixture> BackEndFixture::Make(
    platform::db::Backend backend,
    const std::function<void(platform::db::Connection&)>& prepare,
    const std::function<void(const std::filesystem::path&)>& prepare_folder) {
  auto db = backoffice::common::testing::DemoDatabase::Make(backend);
  // No demo database means no fixture; callers must test the result before use.
  if (!db) return nullptr;
  std::unique_ptr<BackEndFixture> fixture(new BackEndFixture());
  fixture->db_ = std::move(db);
  // Runs before InitServerData so the start-up load sees the rows and switches that `prepare`
  // adds.
  if (prepare) {
    platform::db::Connection conn = fixture->db_->Open();
    prepare(conn);
  }
  if (prepare_folder) prepare_folder(fixture->dir());
  // Must be set before InitServerData, which receives settings_ through StartUp.
  fixture->settings_.ConnString = fixture->db_->connection_string();
  // The demo's counter 1 is this computer.
  fixture->data_.computer_name = "POS1";
  InitServerData(fixture->dir(),
                 StartUp{fixture->settings_,
                         fixture->run_list_,
                         fixture->hand_sets_,
                         fixture->server_time_,
                         {}},
                 fixture->data_);
  LoadCounterPrinters(fixture->data_);

  platform::print::PrinterMap map;
  platform::print::PrintSink folder;
  folder.kind = platform::print::SinkKind::kFolder;
  folder.target = (fixture->dir() / "prints").string();
  // Made up front so the folder sink has its target before the first ticket arrives.
  std::filesystem::create_directories(folder.target);
  // The "*" key routes every printer name to the one folder sink.
  map.Set("*", folder);
  fixture->SetPrinterMap(std::move(map));
  // The lambdas capture this raw pointer rather than the unique_ptr, whose ownership moves out of
  // Make when it returns. The fixture on the heap does not move, and it owns the outbox and
  // services that hold these lambdas, so the pointer outlives them.
  BackEndFixture* f = fixture.get();
  // The outbox opens its own backend connection from data_ whenever it needs one. It reports each
  // kitchen print event into the fixture's run list and request log.
  fixture->kitchen_outbox_ = std::make_unique<KitchenOutbox>(
      [f] { return OpenBackendConnection(f->data_); }, f->data_.computer_name,
      f->printer_,
      [f](const KitchenPrintEvent& event) {
        ReportKitchenPrintEvent(event, f->run_list_, f->request_log_);
      });
  // The last member prints the due kitchen tickets, so kitchen_outbox_ must exist before any
  // handler runs.
  fixture->services_ = std::make_unique<HandlerServices>(HandlerServices{
      fixture->data_, fixture->hand_sets_, fixture->run_list_,
      fixture->request_log_, fixture->server_time_, fixture->printer_,
      [f] { f->kitchen_outbox_->PrintDue(); }});
  RegisterLoginCommands(fixture->table_, *fixture->services_);
  RegisterOrderCommands(fixture->table_, *fixture->services_);
  RegisterBillQueryCommands(fixture->table_, *fixture->services_,
                            platform::core::SystemClock::Instance());
  RegisterBillQueryTicket(fixture->table_, *fixture->services_);
  // Made after services_ because CheckoutServices, built next, refers to both services_ and
  // libraries_; the checkout commands are registered only once both exist.
  fixture->libraries_ = std::make_unique<CoreBillLibraries>(
      fixture->dir(), fixture->data_.computer_name);
  fixture->checkout_ = std::make_unique<CheckoutServices>(
      CheckoutServices{*fixture->services_, *fixture->libraries_});
  RegisterCheckoutCommands(fixture->table_, *fixture->checkout_);
  RegisterTableCommands(fixture->table_, *fixture->services_);
  return fixture;
}

BackEndFixture::~BackEndFixture() = default;

// Replaces only printer_'s inner RawPrinter. printer_ itself stays the object handed to the outbox
// and services in Make, so they keep working with it.
void BackEndFixture::SetPrinterMap(platform::print::PrinterMap map) {
  printer_.printer =
      std::make_unique<platform::print::RawPrinter>(std::move(map));
}

GateLines BackEndFixture::Send(const GateRequest& request) {
  return Send(request.lines());
}

// `lines` is taken by value because DispatchGateCommand turns it into the answer, which is
// returned. Each notify the dispatch raises bumps notifies_.
GateLines BackEndFixture::Send(GateLines lines) {
  GateDispatchServices dispatch{run_list_, server_time_,
                                [this] { ++notifies_; }};
  DispatchGateCommand(table_, lines, dispatch);
  return lines;
}

// Converts each GBK line to UTF-8, keeping the order and the count of lines.
std::vector<std::string> BackEndFixture::Text(const GateLines& answer) {
  std::vector<std::string> text;
  for (const auto& line : answer) {
    text.push_back(platform::text::FromGbk(line));
  }
  return text;
}

// A missing folder gives no jobs. The paths are sorted so the jobs come back in file-name order,
// and each file is read in binary so its GBK bytes stay as written.
std::vector<std::string> BackEndFixture::PrintJobs() const {
  std::vector<std::filesystem::path> files;
  const auto folder = dir() / "prints";
  if (std::filesystem::exists(folder)) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> jobs;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    jobs.emplace_back(std::istreambuf_iterator<char>(in),
                      std::istreambuf_iterator<char>());
  }
  return jobs;
}

// Works on a copy of the rows: it clears operator_id on each and keeps every other column, then
// resets the list with the copy.
void BackEndFixture::ForgetLogins() {
  std::vector<HandSetRow> rows = hand_sets_.rows();
  for (HandSetRow& row : rows) row.operator_id.clear();
  hand_sets_.Reset(std::move(rows));
}

GateLines BackEndFixture::Login(const std::string& terminal,
                                const std::string& employee,
                                const std::string& password) {
  return Send(LoginRequest(terminal, employee, password));
}

GateLines BackEndFixture::OpenTable(const std::string& terminal,
                                    const std::string& desk, int guests,
                                    const std::string& inputer,
                                    const std::string& waiter) {
  return Send(OpenTableRequest(terminal, desk, guests, inputer, waiter));
}

// The head line carries a fixed device id; the extra line sends an empty desk.
GateRequest LoginRequest(const std::string& terminal,
                         const std::string& employee,
                         const std::string& password) {
  GateRequest request("DL", terminal);
  request.Add(GateLineBuilder("DL", LineKind::kHead)
                  .Set("device_id", "ZMT0101010")
                  .Set("employee", employee)
                  .Set("password", password));
  request.Add(GateLineBuilder("DL", LineKind::kExtra).Set("desk", ""));
  return request;
}

GateRequest OpenTableRequest(const std::string& terminal,
                             const std::string& desk, int guests,
                             const std::string& inputer,
                             const std::string& waiter) {
  GateRequest request("KT", terminal);
  request.Add(GateLineBuilder("KT", LineKind::kHead)
                  .Set("desk", desk)
                  .Set("guests", guests)
                  .Set("inputer", inputer)
                  .Set("uid", "PDA00001"));
  request.Add(GateLineBuilder("KT", LineKind::kExtra).Set("waiter", waiter));
  return request;
}

GateRequest EditTableHeadRequest(const std::string& terminal,
                                 const std::string& desk, int guests,
                                 const std::string& waiter) {
  GateRequest request("XGTT", terminal);
  request.Add(GateLineBuilder("XGTT", LineKind::kHead)
                  .Set("desk", desk)
                  .Set("guests", guests)
                  .Set("waiter", waiter)
                  .Set("uid", "PDA00001"));
  request.Add(GateLineBuilder("XGTT", LineKind::kText).Set("text", ""));
  return request;
}

// Each dish line repeats the desk. Its order_key falls back to the request's, so Dish("02101")
// sent with key "K1" carries "K1".
GateRequest OrderRequest(const std::string& terminal, const std::string& desk,
                         const std::string& order_key,
                         const std::vector<DishSpec>& dishes) {
  GateRequest request("DC", terminal);
  request.Add(GateLineBuilder("DC", LineKind::kHead)
                  .Set("desk", desk)
                  .Set("uid", "PDA0001")
                  .Set("order_key", order_key));
  for (const DishSpec& dish : dishes) {
    request.Add(GateLineBuilder("DC", LineKind::kDish)
                    .Set("desk", desk)
                    .Set("dish_code", dish.code)
                    .Set("quantity", dish.quantity)
                    .Set("flavours", dish.flavours)
                    .Set("set_marker", dish.set_marker)
                    .Set("chucfs", dish.wait_call)
                    .Set("order_key",
                         dish.order_key.empty() ? order_key : dish.order_key)
                    .Set("price", dish.price)
                    .Set("unit", dish.unit)
                    .Set("added_amount", dish.added_amount)
                    .Set("long_flavours", dish.long_flavours));
  }
  return request;
}

// Sets uid only when this code's head layout has a uid field, so one builder serves codes with and
// without it.
GateRequest DeskRequest(const std::string& code, const std::string& terminal,
                        const std::string& desk) {
  GateRequest request(code, terminal);
  GateLineBuilder head(code, LineKind::kHead);
  head.Set("desk", desk);
  if (gate::FindField(head.layout(), "uid") != nullptr) {
    head.Set("uid", "PDA0001");
  }
  request.Add(head);
  return request;
}

// The head sets both amount and paid to `amount`. An empty order_id becomes "T" + desk + kind, so
// desk "A001" paid by "WeiXin" gives "TA001WeiXin".
GateRequest CheckoutPayRequest(const std::string& terminal,
                               const std::string& desk,
                               const std::string& amount,
                               const std::vector<PaySpec>& payments,
                               const std::string& order_key) {
  GateRequest request("ZFJZ", terminal);
  request.Add(GateLineBuilder("ZFJZ", LineKind::kHead)
                  .Set("desk", desk)
                  .Set("uid", "PDA0001")
                  .Set("amount", amount)
                  .Set("paid", amount)
                  .Set("order_key", order_key));
  for (const PaySpec& payment : payments) {
    request.Add(GateLineBuilder("ZFJZ", LineKind::kPayment)
                    .Set("pay_kind", payment.pay_kind)
                    .Set("amount", payment.amount)
                    .Set("payer", "o6Yx")
                    .Set("order_id", payment.order_id.empty()
                                         ? "T" + desk + payment.pay_kind
                                         : payment.order_id));
  }
  return request;
}

}  // namespace backend::testing
