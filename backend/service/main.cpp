// QvHandSet: the handheld back-end service.
#include <sys/stat.h>

#include <cstdio>
#include <exception>

#include "backend/libraries/bill_library_exports.h"
#include "backend/service/hand_set_main.h"
#include "backend/service/statement_log.h"

#ifdef QV_HANDSET_VIEWS
#include "backend/forms/hand_set_qt_screen.h"
#endif

int main(int argc, char** argv) {
  // The files the service makes (gate files, logs, tables) are its user's.
  ::umask(077);
  if (const auto status = backend::HandSetOption(argc, argv)) {
    return *status;
  }
  try {
    backend::StartStatementLogFromEnvironment();
    backend::LinkedBillLibraries libraries;
#ifdef QV_HANDSET_VIEWS
    backend::HandSetQtScreen screen(QV_VERSION);
    return backend::HandSetMain(argc, argv, libraries, &screen);
#else
    return backend::HandSetMain(argc, argv, libraries);
#endif
  } catch (const std::exception& error) {  // the program folder is unknown
    std::fprintf(stderr, "QvHandSet: %s\n", error.what());
    return 1;
  }
}
