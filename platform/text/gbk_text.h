// GbkText: a text held as GBK (code page 936) bytes, where byte columns matter
// (gate lines, text tables, tickets). Never mixed implicitly with UTF-8
// std::string; conversions are in cp936.h. Value type; any thread.
#pragma once

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace platform::text {

class GbkText {
 public:
  GbkText() = default;
  // Takes `bytes` as GBK bytes, unchecked.
  explicit GbkText(std::string bytes) : bytes_(std::move(bytes)) {}
  static GbkText FromBytes(std::string_view bytes) { return GbkText(std::string(bytes)); }

  const std::string& bytes() const { return bytes_; }
  std::string_view view() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }

  GbkText& operator+=(const GbkText& other) { bytes_ += other.bytes_; return *this; }
  friend GbkText operator+(GbkText a, const GbkText& b) { a += b; return a; }
  auto operator<=>(const GbkText&) const = default;

 private:
  std::string bytes_;
};

}  // namespace platform::text
