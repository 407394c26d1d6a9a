// A host program for the library test: loads libqvBillPay.so from its own
// folder (its program folder, as the back-end does), calls PayedBills with
// its arguments, prints the result and the message, and frees the message
// with free. Exit 0 settled, 1 refused, 2 the library could not be used.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "backoffice/checkout/bill_pay.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s MODE BILL TABLE CONNSTR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path self =
      std::filesystem::read_symlink("/proc/self/exe");
  const std::string library = (self.parent_path() / "libqvBillPay.so").string();
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  const auto payed_bills =
      reinterpret_cast<PayedBillsFn>(dlsym(handle, "PayedBills"));
  if (payed_bills == nullptr) return 2;
  char* msg = nullptr;
  const int32_t settled =
      payed_bills(std::atoi(argv[1]), argv[2], argv[3], argv[4], &msg);
  std::printf("%d\n%s\n", settled, msg == nullptr ? "(null)" : msg);
  std::fflush(stdout);
  std::free(msg);
  dlclose(handle);
  return settled == 1 ? 0 : 1;
}
