#include "gateway/protocol/order_key.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace gateway::protocol {
namespace {

std::string DayText(int day) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", day % 100);
  return text;
}

std::string ZeroFilled(std::string_view number, std::size_t width) {
  std::string text(number);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

// "dd:" and the last 4 of the zero-filled number.
std::string DayAndLastFour(int day, std::string_view number) {
  const std::string filled = ZeroFilled(number, 4);
  return DayText(day) + ":" + filled.substr(filled.size() - 4);
}

}  // namespace

std::string DishOrderKey(int day, std::string_view number) {
  if (number.empty()) return {};
  std::string key = DayAndLastFour(day, number);
  key.insert(5, ":");
  return key;
}

std::string PaidOrderKey(int day, std::string_view number) {
  if (number.empty()) return {};
  std::string key = DayAndLastFour(day, number);
  key.insert(4, ":");
  return key;
}

std::string CancelOrderKey(int day, std::string_view number) {
  if (number.empty()) return {};
  std::string key = DayText(day) + ZeroFilled(number, 4);
  key.insert(4, ":");
  key.insert(2, ":");
  return key;
}

std::string CancelLineKey(int day, std::string_view number) {
  // "dd:NN:NN" of the last four digits is the dish key's form.
  return DishOrderKey(day, number);
}

std::string SettlementOrderKey(std::string_view uid, std::string_view desk,
                               std::string_view seq) {
  // FNV-1a over the three texts, each ended by a separator byte.
  std::uint64_t hash = 14695981039346656037ull;
  for (const std::string_view part : {uid, desk, seq}) {
    for (const char c : part) {
      hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    hash = (hash ^ 0x1F) * 1099511628211ull;
  }
  constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string key = "P";
  for (int i = 0; i < 7; ++i) {
    key += kDigits[hash % kDigits.size()];
    hash /= kDigits.size();
  }
  return key;
}

int DayOfMonth() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_mday;
}

}  // namespace gateway::protocol
