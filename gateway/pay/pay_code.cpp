/*
 * Checks of the texts that reach the engine from outside (payment codes, order ids handed back by
 * callers, platforms' order ids) using byte-wise ASCII tests that read no locale, plus the masked
 * form of a code for the logs.
 */
#include "gateway/pay/pay_code.h"

namespace gateway::pay {
namespace {

// The platforms' order ids, at most.
constexpr std::size_t kMaxOrderIdSize = 64;

}  // namespace

bool IsPayCode(std::string_view code) {
  if (code.empty() || code.size() > kMaxPayCodeLength) return false;
  for (const char c : code) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

bool IsPayIdField(std::string_view pay_id) {
  if (pay_id.empty()) return false;
  for (const char c : pay_id) {
    // Bytes from 0x80 up pass; only '&', the bytes below 0x20 and 0x7F are refused.
    if (c == '&' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return false;
    }
  }
  return true;
}

bool IsOrderId(std::string_view id) {
  if (id.empty() || id.size() > kMaxOrderIdSize) return false;
  for (const char c : id) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && !(c >= '0' && c <= '9') && c != '_' && c != '-') {
      return false;
    }
  }
  return true;
}

std::string MaskedPayCode(std::string_view code) {
  if (!IsPayCode(code)) return "";
  // Example: the 11-character "28123456789" shows as "281234****9"; a code of 10 characters or
  // fewer shows at most its first 6.
  return std::string(code.substr(0, 6)) + "****" +
         std::string(code.size() > 10 ? code.substr(10, 20) : "");
}

}  // namespace gateway::pay
