// Stands for a companion program in the tests: a real program file that runs,
// without arguments, until it is stopped.
#include <unistd.h>

int main() {
  for (;;) ::pause();
}
