// A stand-in for the checkout library in a test's program folder: its
// CallDllOperate appends each request as one line to "qvBillPay.calls" in
// the host program's folder and answers "0;". Tests only.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/lib/call_dll_operate.h"

extern "C" __attribute__((visibility("default"))) void CallDllOperate(
    char** result, int32_t, const char*, const char*, const char*, const char*,
    const char*, const char*, int32_t, const char* params) noexcept {
  try {
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe").parent_path();
    std::ofstream(folder / "qvBillPay.calls", std::ios::app)
        << (params == nullptr ? "" : params) << "\n";
  } catch (...) {
  }
  if (result != nullptr) *result = ::strdup("0;");
}
