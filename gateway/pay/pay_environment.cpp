/*
 * The real sleeper and random source: a plain thread sleep, and OpenSSL draws made uniform by
 * rejection, each a process-wide instance built on first use.
 */
#include "gateway/pay/pay_environment.h"

#include <openssl/rand.h>

#include <stdexcept>
#include <thread>

namespace gateway::pay {

void SystemSleeper::Sleep(std::chrono::milliseconds pause) {
  std::this_thread::sleep_for(pause);
}

SystemSleeper& SystemSleeper::Instance() {
  static SystemSleeper sleeper;
  return sleeper;
}

std::uint32_t SystemRandom::Next(std::uint32_t max) {
  const std::uint64_t range = std::uint64_t{max} + 1;
  // Rejection keeps it uniform: draw again above the last whole multiple.
  const std::uint64_t limit = (std::uint64_t{1} << 32) / range * range;
  for (;;) {
    std::uint32_t value = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) !=
        1) {
      // A failed draw throws rather than return a number that is not random.
      throw std::runtime_error("no random numbers");
    }
    if (value < limit) return static_cast<std::uint32_t>(value % range);
  }
}

SystemRandom& SystemRandom::Instance() {
  static SystemRandom random;
  return random;
}

}  // namespace gateway::pay
