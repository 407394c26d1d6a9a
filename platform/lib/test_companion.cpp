// A companion library for the tests of companion_call: answers every call
// with the arguments it received and how often it was called since it was
// loaded. Built with hidden visibility, like the family's libraries.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/lib/c_export.h"
#include "platform/lib/call_dll_operate.h"

namespace {
int calls_since_load = 0;
}

extern "C" QV_EXPORT void CallDllOperate(
    char** result, int32_t app_handle, const char* db_user,
    const char* db_password, const char* db_name, const char* db_server,
    const char* cashier_id, const char* cashier_name, int32_t skin_index,
    const char* params) {
  ++calls_since_load;
  if (std::strcmp(params, "1;silent;") == 0) return;  // answers nothing
  char reply[1024];
  std::snprintf(reply, sizeof reply, "0;%d;%s;%s;%s;%s;%s;%s;%d;%s#%d",
                app_handle, db_user, db_password, db_name, db_server,
                cashier_id, cashier_name, skin_index, params, calls_since_load);
  *result = static_cast<char*>(std::malloc(std::strlen(reply) + 1));
  if (*result != nullptr) std::strcpy(*result, reply);
}

extern "C" QV_EXPORT int OtherExport() { return 42; }
