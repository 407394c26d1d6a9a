// A scripted stand-in for the cloud-pay library (tests only): CpDoApi answers
// the text of the environment variable QV_CP_ANSWER and leaves
// "method?params" in QV_CP_CALL, so a test sets the answer and sees the call.
#include <cstdlib>
#include <string>

extern "C" {

__attribute__((visibility("default"))) const char* CpInit(const char*,
                                                          const char*) {
  return "";
}

__attribute__((visibility("default"))) const char* CpDoApi(const char* method,
                                                           const char* params,
                                                           const char*) {
  static std::string answer;
  ::setenv("QV_CP_CALL", (std::string(method) + "?" + params).c_str(), 1);
  const char* scripted = std::getenv("QV_CP_ANSWER");
  answer = scripted != nullptr ? scripted : "";
  return answer.c_str();
}

}  // extern "C"
