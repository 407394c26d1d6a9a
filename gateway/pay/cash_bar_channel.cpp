// The bank payment library channel (pay type "WOS"): "CashBar_RTM.dll", loaded
// from AppDir for the engine's life, charges and refunds by itself and answers
// with a text.
#include <optional>

#include "gateway/data/app_dir.h"
#include "gateway/pay/cash_bar_exports.h"
#include "gateway/pay/cash_main.h"
#include "gateway/pay/pay_channels_internal.h"
#include "gateway/pay/pay_code.h"
#include "platform/files/app_dir.h"
#include "platform/lib/shared_library.h"
#include "platform/prompt/prompts.h"

namespace gateway::pay {
namespace {

using std::chrono::milliseconds;

// Charges and refunds through a dynamically loaded payment library that takes one text request and
// answers with one text. The constructor looks for the library in the program folder. When it
// finds it, it loads it, calls the boot export and then turns the library's user interface off,
// pausing 100 ms after each. The destructor calls quit, waits a second and then calls clean.
// Requests are '&'-joined fields taken from the engine's settings and order: CashBarPay cuts the
// pay id out of the reply, and CashBarRefund looks for "Success". Without the file every request
// gets an empty reply.
class CashBarChannel final : public PayChannel {
 public:
  explicit CashBarChannel(TfrmCashMain& engine) : engine_(engine) {
    const auto file = platform::lib::FindLibraryFile(platform::files::AppDir(),
                                                     cash_bar::kLibraryFile);
    // No file means no error text, so Call later stays silent and just returns an empty reply.
    if (!file) return;  // the library is optional
    auto loaded = platform::lib::SharedLibrary::Load(*file);
    if (!loaded) {
      load_error_ = "Error: could not load CashBar_RTM.dll";
      // The box appears only once, here. Call repeats the error when the engine is unattended or
      // has no prompts.
      if (engine_.environment().prompts != nullptr) {
        engine_.environment().prompts->ShowInfo(load_error_, "Oops!");
      }
      engine_.PayLog(load_error_ + " (" + loaded.reason() + ")");
      return;
    }
    library_.emplace(std::move(loaded).value());
    Sleeper& sleeper = *engine_.environment().sleeper;
    if (const auto boot = Find<cash_bar::BootFn>(cash_bar::kBoot)) boot();
    // Each start-up step is followed by a 100 ms pause on the engine's sleeper.
    sleeper.Sleep(milliseconds(100));
    if (const auto set_ui = Find<cash_bar::SetNeedUiFn>(cash_bar::kSetNeedUi)) {
      set_ui(0);
    }
    sleeper.Sleep(milliseconds(100));
  }

  ~CashBarChannel() override {
    // Only a library that actually loaded is quit and cleaned.
    if (!library_) return;
    if (const auto quit = Find<cash_bar::QuitFn>(cash_bar::kQuit)) quit();
    engine_.environment().sleeper->Sleep(milliseconds(1000));
    if (const auto clean = Find<cash_bar::CleanFn>(cash_bar::kClean)) clean();
  }

  std::string CodePay(const std::string& code, Wallet) override {
    return CashBarPay(code);
  }
  bool Refund(Wallet, const std::string& pay_id) override {
    return CashBarRefund(pay_id);
  }

  std::string CashBarPay(const std::string& code) {
    const PaySettings& s = engine_.settings();
    const std::string reply = Call(
        "create sign:" + s.WSSTOREID + "&" + s.WSAPPID + "&" + s.WSAPPKEY +
        "&" + s.OrderTitle + "&" + s.LocalShopid + "&admin&" + engine_.OrderNo +
        "&ALIPAY&" + std::to_string(engine_.Amount) + "&" + code);
    // A reply containing "Failure" is refused even when it also contains '&', and so is a reply
    // with no '&' at all. The reply text goes to the user as a box when attended, or to ResultMsg
    // otherwise.
    if (reply.find("Failure") != std::string::npos ||
        reply.find('&') == std::string::npos) {
      engine_.ShowMessage(reply);
      return "";
    }
    const std::size_t dot = reply.find('.');
    const std::size_t start = dot == std::string::npos ? 0 : dot + 1;
    const std::size_t amp = reply.find('&');
    // Example: for "OK.12345&trade=ok" the dot is at index 2, so start is 3, the '&' is at 8, and
    // the result is "12345". If '&' comes before the field start, the result is empty.
    return amp > start ? reply.substr(start, amp - start) : "";
  }

  bool CashBarRefund(const std::string& pay_id) {
    // The pay id is one field of the text: it may not add another.
    if (!IsPayIdField(pay_id)) {
      // Rejected before any request is built, so the library is never called.
      engine_.ResultMsg = "请输入正确的支付单号！";
      return false;
    }
    const PaySettings& s = engine_.settings();
    const std::string reply =
        Call("refund sign:" + s.WSSTOREID + "&" + s.WSAPPID + "&" + s.WSAPPKEY +
             "&" + pay_id + "&ALIPAY&" + std::to_string(engine_.Amount));
    // Any reply without "Success", including the empty reply given when the library is missing,
    // counts as a failed refund.
    return reply.find("Success") != std::string::npos;
  }

 private:
  template <typename Fn>
  Fn Find(const char* name) const {
    return library_->FindFunction<Fn>(name);
  }

  // The library's reply to `request`, copied; empty without the library or
  // its export.
  std::string Call(const std::string& request) {
    if (!library_) {
      // Shown once at creation when attended; unattended, every call says it.
      if (!load_error_.empty() &&
          (engine_.Unattended || engine_.environment().prompts == nullptr)) {
        // ShowMessage appends the error to ResultMsg and the pay log under these conditions, so
        // each failed request reports it.
        engine_.ShowMessage(load_error_, "Oops!");
      }
      return "";
    }
    const auto call = Find<cash_bar::CallAndWaitFn>(cash_bar::kCallAndWait);
    if (call == nullptr) return "";
    const char* reply = call(request.c_str());
    // The pointer is copied at once, because the library owns and may reuse that buffer.
    return reply == nullptr ? "" : std::string(reply);
  }

  TfrmCashMain& engine_;
  std::optional<platform::lib::SharedLibrary> library_;
  std::string load_error_;
};

}  // namespace

std::unique_ptr<PayChannel> MakeCashBarChannel(TfrmCashMain& engine) {
  return std::make_unique<CashBarChannel>(engine);
}

}  // namespace gateway::pay
