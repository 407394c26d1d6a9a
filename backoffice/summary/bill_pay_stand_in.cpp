// A stand-in for the checkout library in a test's program folder: its
// CallDllOperate appends each request as one line to the file named by
// QV_TEST_BILL_PAY_CALLS (each test its own) and answers "0;". Tests only.
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/lib/call_dll_operate.h"

extern "C" __attribute__((visibility("default"))) void CallDllOperate(
    char** result, int32_t, const char*, const char*, const char*, const char*,
    const char*, const char*, int32_t, const char* params) noexcept {
  try {
    const char* file = std::getenv("QV_TEST_BILL_PAY_CALLS");
    if (file != nullptr) {
      std::ofstream(file, std::ios::app)
          << (params == nullptr ? "" : params) << "\n";
    }
  } catch (...) {
  }
  if (result != nullptr) *result = ::strdup("0;");
}
