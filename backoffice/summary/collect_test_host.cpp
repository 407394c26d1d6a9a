// A host program for the library tests, as the back-end calls the libraries:
// it runs from a program folder of its own (its AppDir, holding OptFile\),
// loads each library given (libqvCollect.so, libqvBillPay.so beside it in
// the same process) by absolute path, calls the given exports in order with
// the back-end's arguments (PayedBills in mode 2, the prints with "*_Pad")
// and frees each message with free. Prints one "name=value" line per result.
//   summary_test_host BILL TABLE CONN_STR LIBRARY_SO EXPORT [LIBRARY_SO
//   EXPORT ...]
// EXPORT is CollectedBills, PrintCollectBills, PayedBills or PrintPayBills.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using CollectedBillsFn = int32_t (*)(const char*, const char*, const char*,
                                     char**);
using PayedBillsFn = int32_t (*)(int32_t, const char*, const char*, const char*,
                                 char**);
// PrintCollectBills and PrintPayBills.
using PrintBillsFn = int32_t (*)(const char*, const char*, const char*, char**);

constexpr const char* kPadPrintTag = "*_Pad";

void Print(const std::string& name, int32_t result, char* msg) {
  std::printf("%s=%d\n%s.msg=%s\n", name.c_str(), static_cast<int>(result),
              name.c_str(), msg == nullptr ? "(null)" : msg);
  std::free(msg);  // allocated by the library with malloc
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || (argc - 4) % 2 != 0) {
    std::fprintf(stderr,
                 "usage: %s BILL TABLE CONN_STR LIBRARY_SO EXPORT "
                 "[LIBRARY_SO EXPORT ...]\n",
                 argv[0]);
    return 2;
  }
  const char* bill = argv[1];
  const char* table = argv[2];
  const char* conn_str = argv[3];
  // The same library loaded again is the one already loaded.
  std::vector<void*> loaded;
  for (int i = 4; i < argc; i += 2) {
    void* library = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      std::fprintf(stderr, "dlopen: %s\n", dlerror());
      return 2;
    }
    loaded.push_back(library);
    const std::string name = argv[i + 1];
    void* export_address = dlsym(library, name.c_str());
    if (export_address == nullptr) {
      std::fprintf(stderr, "missing export %s\n", name.c_str());
      return 2;
    }
    char* msg = nullptr;
    int32_t result = 0;
    if (name == "CollectedBills") {
      result = reinterpret_cast<CollectedBillsFn>(export_address)(
          bill, table, conn_str, &msg);
    } else if (name == "PayedBills") {
      result = reinterpret_cast<PayedBillsFn>(export_address)(2, bill, table,
                                                              conn_str, &msg);
    } else if (name == "PrintCollectBills" || name == "PrintPayBills") {
      result = reinterpret_cast<PrintBillsFn>(export_address)(
          bill, conn_str, kPadPrintTag, &msg);
    } else {
      std::fprintf(stderr, "unknown export %s\n", name.c_str());
      return 2;
    }
    Print(name, result, msg);
  }
  std::fflush(stdout);
  for (void* library : loaded) dlclose(library);
  return 0;
}
