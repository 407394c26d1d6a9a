// The authorising companion of the privilege tests: grants exactly one
// request (call mode 1, kind 2, column 1, bill 24010500001, module "ZK",
// "折扣", amount 85) and refuses every other one; the request "1;window;"
// answers the window handle it was given. Built with hidden visibility, like
// the family's libraries.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/lib/c_export.h"
#include "platform/lib/call_dll_operate.h"

extern "C" QV_EXPORT void CallDllOperate(
    char** result, int32_t app_handle, const char* /*db_user*/,
    const char* /*db_password*/, const char* /*db_name*/,
    const char* /*db_server*/, const char* /*cashier_id*/,
    const char* /*cashier_name*/, int32_t /*skin_index*/, const char* params) {
  char window[32];
  std::snprintf(window, sizeof window, "0;%d;", static_cast<int>(app_handle));
  const char* reply =
      std::strcmp(params, "1;window;") == 0 ? window
      : std::strcmp(params, "1;2;1;24010500001;ZK;折扣;85;") == 0
          ? "0;"
          : "1;refused;";
  *result = static_cast<char*>(std::malloc(std::strlen(reply) + 1));
  if (*result != nullptr) std::strcpy(*result, reply);
}
