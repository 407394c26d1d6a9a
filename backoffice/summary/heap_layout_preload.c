/* Preloaded after the sanitizer's runtime by the heap-layout tests: makes
 * QV_SMALL_ALLOCATIONS 16-byte allocations before main and keeps them
 * reachable, so the library host's exit runs with the heap laid out as a
 * machine's locale, configuration files and packages may lay it out. */
#include <stdlib.h>

enum { kMaxAllocations = 4096 };
static void* kept[kMaxAllocations];

__attribute__((constructor)) static void AllocateBeforeMain(void) {
  const char* text = getenv("QV_SMALL_ALLOCATIONS");
  long count = text ? strtol(text, NULL, 10) : 0;
  if (count < 0) count = 0;
  if (count > kMaxAllocations) count = kMaxAllocations;
  for (long i = 0; i < count; ++i) kept[i] = malloc(16);
}
