// Linked into the tests that show Qt widgets. Fontconfig keeps its font cache
// for the life of the process and never frees it; the leak checker is told so
// here, so that real leaks of ours still fail a sanitised test run.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
