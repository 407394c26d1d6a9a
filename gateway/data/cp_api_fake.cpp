// A stand-in for the cloud-pay library (tests only): CpDoApi answers a JSON
// text that echoes what it was given, so the test sees every argument arrive.
#include <string>

namespace {
std::string g_init;
std::string g_answer;
}  // namespace

extern "C" {

#ifndef QV_CP_API_FAKE_NO_INIT
__attribute__((visibility("default"))) const char* CpInit(const char* store_uid,
                                                          const char* app_key) {
  g_init = std::string(store_uid) + "/" + app_key;
  return "";
}
#endif

__attribute__((visibility("default"))) const char* CpDoApi(const char* method,
                                                           const char* params,
                                                           const char* extra) {
  g_answer = "{\"init\":\"" + g_init + "\",\"method\":\"" + method +
             "\",\"params\":\"" + params + "\",\"extra\":\"" + extra + "\"}";
  return g_answer.c_str();
}

}  // extern "C"
