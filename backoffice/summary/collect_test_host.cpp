// A host program for the library tests, as the back-end calls the libraries:
// it runs from a program folder of its own (its AppDir, holding OptFile\),
// loads libqvCollect.so (and libqvBillPay.so, when given, into the same
// process) by absolute path, calls CollectedBills (then PayedBills in mode 2)
// and frees each message with free. Prints one "name=value" line per result.
//   summary_test_host COLLECT_SO BILL TABLE CONN_STR [BILLPAY_SO]
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using CollectedBillsFn = int32_t (*)(const char*, const char*, const char*,
                                     char**);
using PayedBillsFn = int32_t (*)(int32_t, const char*, const char*, const char*,
                                 char**);

void* Load(const char* file) {
  void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) std::fprintf(stderr, "dlopen: %s\n", dlerror());
  return library;
}

void Print(const char* name, int32_t result, char* msg) {
  std::printf("%s=%d\n%s.msg=%s\n", name, static_cast<int>(result), name,
              msg == nullptr ? "(null)" : msg);
  std::free(msg);  // allocated by the library with malloc
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr,
                 "usage: %s COLLECT_SO BILL TABLE CONN_STR "
                 "[BILLPAY_SO]\n",
                 argv[0]);
    return 2;
  }
  void* collect = Load(argv[1]);
  void* pay = argc == 6 ? Load(argv[5]) : nullptr;
  if (collect == nullptr || (argc == 6 && pay == nullptr)) return 2;
  const auto collected =
      reinterpret_cast<CollectedBillsFn>(dlsym(collect, "CollectedBills"));
  const auto payed =
      pay == nullptr ? nullptr
                     : reinterpret_cast<PayedBillsFn>(dlsym(pay, "PayedBills"));
  if (collected == nullptr || (pay != nullptr && payed == nullptr)) {
    std::fprintf(stderr, "missing export\n");
    return 2;
  }
  char* msg = nullptr;
  const int32_t collected_result = collected(argv[2], argv[3], argv[4], &msg);
  Print("CollectedBills", collected_result, msg);
  if (payed != nullptr) {
    msg = nullptr;
    const int32_t payed_result = payed(2, argv[2], argv[3], argv[4], &msg);
    Print("PayedBills", payed_result, msg);
  }
  std::fflush(stdout);
  if (pay != nullptr) dlclose(pay);
  dlclose(collect);
  return 0;
}
