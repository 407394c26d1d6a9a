/*
 * Turns bytes into bytes of the same length under a key and back. A Stepper built from the key
 * yields a byte sequence that depends only on the key and the index, never on the data.
 * ScrambleStr adds that sequence to the text byte by byte modulo 256, and UnscrambleStr subtracts
 * the same sequence, so the two are exact inverses for any key.
 */
#include "gateway/protocol/text_scramble.h"

#include <array>
#include <cstdint>

namespace gateway::protocol {
namespace {

// The table both sides know: 158 printable characters.
constexpr std::string_view kTable =
    "P618he2oZ3=wJt1l!rGQgQ!n#JvhF0a7G8hnaLiRcrzG1lSkNgo3CIadw18=ZoL2d=fjx1-"
    "xWTIq#w0grbXx*gXdx#S7p-Luz%ZHyir4m7OBEj-RFLK.6%Ka7u+su=RSxC_O#8at@Boo=*"
    "Y8KPdTyl@qM@voHS";
static_assert(kTable.size() == 158);

// Working key, its usable length and the stepping, as both directions use
// them.
struct Stepper {
  // Holds the key bytes, each less the table byte at its index modulo 256, followed by the whole
  // table.
  std::array<std::uint8_t, kMaxScrambleKeyBytes + kTable.size()> working{};
  // L is the key length plus 156, so reads stay below index L and the last two table bytes are
  // never read.
  std::size_t length = 0;  // L
  std::size_t position = 0;
  std::size_t step = 0;
  std::uint32_t addend = 0;

  explicit Stepper(std::string_view key) {
    if (key.size() > kMaxScrambleKeyBytes)
      key = key.substr(0, kMaxScrambleKeyBytes);
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < key.size(); ++i) {
      const auto k = static_cast<std::uint8_t>(key[i]);
      working[i] =
          static_cast<std::uint8_t>(k - static_cast<std::uint8_t>(kTable[i]));
      // XOR of all the key bytes; it picks the start position and, through it, the step.
      x ^= k;
    }
    for (std::size_t i = 0; i < kTable.size(); ++i) {
      working[key.size() + i] = static_cast<std::uint8_t>(kTable[i]);
    }
    length = key.size() + 156;
    // The start lies in 1..L-1. With an empty key, L is 156, X is 0, the start is 1 and the step
    // is 2.
    position = (x % (length - 1)) + 1;
    // The step lies in 1..9.
    step = (position % 9) + 1;
  }

  // The value added to the next byte; then moves on.
  std::uint8_t Next() {
    const auto value = static_cast<std::uint8_t>(working[position] + addend);
    position += step;
    // With the empty key, positions 1, 3, ..., 155 are read; then 157 wraps to 1 and the addend
    // grows by 2, so later bytes differ from the first pass.
    if (position > length - 1) {
      position %= length;
      addend += static_cast<std::uint32_t>(step);
    }
    return value;
  }
};

}  // namespace

std::string ScrambleStr(std::string_view text, std::string_view key) {
  Stepper stepper(key);
  std::string out(text.size(), '\0');
  for (std::size_t j = 0; j < text.size(); ++j) {
    out[j] =
        static_cast<char>(static_cast<std::uint8_t>(text[j]) + stepper.Next());
  }
  return out;
}

std::string UnscrambleStr(std::string_view scrambled, std::string_view key) {
  Stepper stepper(key);
  std::string out(scrambled.size(), '\0');
  for (std::size_t j = 0; j < scrambled.size(); ++j) {
    out[j] = static_cast<char>(static_cast<std::uint8_t>(scrambled[j]) -
                               stepper.Next());
  }
  return out;
}

}  // namespace gateway::protocol
