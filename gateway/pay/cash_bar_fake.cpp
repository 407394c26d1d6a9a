// A stand-in for the bank payment library (tests only). Every call is
// appended as a line to the file named by QV_CASHBAR_FAKE_LOG. A payment
// whose code ends in 9 is declined, one ending in 8 gets a reply without "&";
// a refund of "BAD" fails.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string g_reply;

void Note(const std::string& line) {
  const char* file = std::getenv("QV_CASHBAR_FAKE_LOG");
  if (file == nullptr) return;
  std::ofstream(file, std::ios::app) << line << '\n';
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void bootCashBarSDK() { Note("boot"); }

__attribute__((visibility("default"))) void setNeedUICashBarSDK(
    std::int32_t need_ui) {
  Note("setNeedUI:" + std::to_string(need_ui));
}

__attribute__((visibility("default"))) const char* callCashBarSDKAndWaitResult(
    const char* request) {
  const std::string text = request;
  Note("call:" + text);
  if (text.rfind("create sign:", 0) == 0) {
    if (text.back() == '9') {
      g_reply = "Failure.declined&code=51";
    } else if (text.back() == '8') {
      g_reply = "Pending, try later";
    } else {
      g_reply = "OK.12345&trade=ok";
    }
  } else {
    const std::string pay_id =
        text.substr(text.find('&', text.find('&', text.find('&') + 1) + 1) + 1);
    g_reply = pay_id.rfind("BAD&", 0) == 0 ? "Refund failed" : "Refund Success";
  }
  return g_reply.c_str();
}

__attribute__((visibility("default"))) void quitCashBarSDK() { Note("quit"); }

__attribute__((visibility("default"))) void cleanCashBarSDK() { Note("clean"); }

}  // extern "C"
