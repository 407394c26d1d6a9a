/*
 * Implements the DES block cipher with replaceable key-schedule and S-box tables, and builds text
 * and hex encryption and a money-balance format on top of it. ParseDesTables or LoadDesTables
 * yields a DesTables that starts from the standard tables. DesBuildKeySchedule turns an 8-byte key
 * and those tables into sixteen round keys and eight merged S-box/P lookup tables, which
 * DesCryptBlock uses on one 64-bit block. The text functions encrypt zero-padded input as
 * independent 8-byte blocks, and the hex functions wrap them in uppercase hex. EncryptMoneyHex
 * formats an amount as 13 characters before encrypting it; only PC-1, PC-2 and the S-boxes can be
 * replaced, while IP, E and P stay fixed.
 */
#include "backoffice/common/crypto/des.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/core/error.h"
#include "platform/money/money_text.h"
#include "platform/text/ascii_case.h"

namespace backoffice::common {
namespace {

using platform::core::FormatError;

// FIPS 46 tables; bit 1 is the most significant bit of the first byte.
constexpr std::uint8_t kIp[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

// The inverse of kIp, applied after the last round so the output undoes the initial permutation.
constexpr std::uint8_t kIpInverse[64] = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

// Expands the 32-bit right half to 48 bits by repeating the neighbouring bits of each 4-bit group,
// to match the 48-bit round key.
constexpr std::uint8_t kExpansion[48] = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

// The P permutation of the 32-bit S-box output; DesBuildKeySchedule folds it into the SP tables.
constexpr std::uint8_t kPermutation[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// Per-round left rotations of each 28-bit key half; they sum to 28, so after round 16 both halves
// are back where they started.
constexpr int kRotations[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// PC-1 picks 56 of the 64 key bits, skipping bits 8, 16, ... 64; PC-2 picks 48 of those 56; each
// S-box is four rows of sixteen values 0-15, read at row * 16 + column.
const DesTables kStandardTables = {
    // PC-1
    {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
     35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
     46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4},
    // PC-2
    {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
     26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
     51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32},
    // S1-S8
    {{{14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,
       0,  15, 7,  4, 14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3, 8,
       4,  1,  14, 8, 13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5, 0,
       15, 12, 8,  2, 4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6, 13},
      {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10,
       3,  13, 4,  7,  15, 2,  8,  14, 12, 0, 1,  10, 6,  9, 11, 5,
       0,  14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,  9,  3, 2,  15,
       13, 8,  10, 1,  3,  15, 4,  2,  11, 6, 7,  12, 0,  5, 14, 9},
      {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
       13, 7,  0,  9,  3, 4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
       13, 6,  4,  9,  8, 15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
       1,  10, 13, 0,  6, 9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
      {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15,
       13, 8,  11, 5, 6,  15, 0,  3,  4,  7, 2, 12, 1,  10, 14, 9,
       10, 6,  9,  0, 12, 11, 7,  13, 15, 1, 3, 14, 5,  2,  8,  4,
       3,  15, 0,  6, 10, 1,  13, 8,  9,  4, 5, 11, 12, 7,  2,  14},
      {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,
       14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9, 8,  6,
       4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3, 0,  14,
       11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
      {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
       10, 15, 4,  2,  7, 12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
       9,  14, 15, 5,  2, 8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
       4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
      {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9, 7,  5,  10, 6, 1,
       13, 0,  11, 7,  4,  9, 1,  10, 14, 3,  5, 12, 2,  15, 8, 6,
       1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,  0,  5,  9, 2,
       6,  11, 13, 8,  1,  4, 10, 7,  9,  5,  0, 15, 14, 2,  3, 12},
      {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
       1,  15, 13, 8, 10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
       7,  11, 4,  1, 9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
       2,  1,  14, 7, 4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}}}};

// Bits of `in` (the low `in_width` bits, bit 1 the highest) picked by the
// 1-based positions of `table`, first position highest.
template <std::size_t kOutWidth>
std::uint64_t Permute(std::uint64_t in, int in_width,
                      const std::uint8_t (&table)[kOutWidth]) {
  // Example: with in_width 64, position 1 selects bit 63 of `in` and position 64 selects bit 0;
  // the output has one bit per table entry, the first entry in its highest bit.
  std::uint64_t out = 0;
  for (std::uint8_t position : table) {
    out = (out << 1) | ((in >> (in_width - position)) & 1);
  }
  return out;
}

// The same for std::array tables, as DesTables holds them.
template <std::size_t kOutWidth>
std::uint64_t Permute(std::uint64_t in, int in_width,
                      const std::array<std::uint8_t, kOutWidth>& table) {
  std::uint64_t out = 0;
  for (std::uint8_t position : table) {
    out = (out << 1) | ((in >> (in_width - position)) & 1);
  }
  return out;
}

// A big-endian load, so table position 1 lands in bit 63 as Permute expects.
std::uint64_t LoadBlock(const DesBlock& block) {
  std::uint64_t value = 0;
  for (std::uint8_t byte : block) value = (value << 8) | byte;
  return value;
}

DesBlock StoreBlock(std::uint64_t value) {
  DesBlock block;
  // Fills from the last byte backwards, the inverse of LoadBlock.
  for (int i = 7; i >= 0; --i, value >>= 8) {
    block[i] = static_cast<std::uint8_t>(value);
  }
  return block;
}

std::uint32_t Rotate28(std::uint32_t half, int places) {
  // The mask drops bits shifted above bit 27; `places` must be 1 to 27 to keep both shifts
  // defined, and kRotations gives only 1 or 2.
  return ((half << places) | (half >> (28 - places))) & 0x0FFFFFFF;
}

DesBlock KeyBlock(std::string_view key) {
  // Keys shorter than eight bytes are padded with zero bytes, and longer ones are cut to their
  // first eight.
  DesBlock block{};
  std::copy_n(key.begin(), std::min<std::size_t>(key.size(), 8), block.begin());
  return block;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Any character outside 0-9, A-F and a-f stops the conversion.
  throw FormatError("Error: not a Hex String");
}

// One table of a tables file: its label, where its numbers go and their range.
struct TableSlot {
  std::string label;
  // Points into the DesTables being filled, so it is valid only while that object lives.
  std::uint8_t* values;
  std::size_t count;
  int lowest;
  int highest;
};

void FillSlot(const TableSlot& slot, const std::vector<std::string>& numbers) {
  // A table must have exactly its full count, so a partial table is an error rather than a partial
  // override.
  if (numbers.size() != slot.count) {
    throw FormatError("DES table " + slot.label + ": " +
                      std::to_string(numbers.size()) + " values, expected " +
                      std::to_string(slot.count));
  }
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const std::string& number = numbers[i];
    int value = 0;
    // At most three decimal digits keeps std::stoi far from overflow, and signs, blanks and hex
    // are rejected; "016" is accepted as 16.
    const bool digits =
        !number.empty() && number.size() <= 3 &&
        std::all_of(number.begin(), number.end(),
                    [](unsigned char c) { return std::isdigit(c) != 0; });
    if (digits) value = std::stoi(number);
    if (!digits || value < slot.lowest || value > slot.highest) {
      throw FormatError("DES table " + slot.label + ": value " +
                        std::to_string(i + 1) + " \"" + number +
                        "\" is not in " + std::to_string(slot.lowest) + "-" +
                        std::to_string(slot.highest));
    }
    slot.values[i] = static_cast<std::uint8_t>(value);
  }
}

}  // namespace

const DesTables& DesTables::Standard() { return kStandardTables; }

DesTables ParseDesTables(std::string_view text) {
  // Starts from the standard tables, so any table the text omits keeps its standard values.
  DesTables tables = kStandardTables;
  // The ranges follow what each table indexes: PC-1 positions in the 64-bit key, PC-2 positions in
  // the 56 bits PC-1 produced, and S-box values as 4-bit outputs.
  std::vector<TableSlot> slots = {
      {"PC1", tables.pc1.data(), tables.pc1.size(), 1, 64},
      {"PC2", tables.pc2.data(), tables.pc2.size(), 1, 56}};
  for (int i = 0; i < 8; ++i) {
    slots.push_back({std::string("S").append(std::to_string(i + 1)),
                     tables.sboxes[i].data(), tables.sboxes[i].size(), 0, 15});
  }

  // Tokens: blanks, commas and line ends separate; "#" comments to line end.
  std::vector<std::string> tokens;
  std::string token;
  bool in_comment = false;
  for (char c : text) {
    // A line end closes a comment before the character is tested, so the line end also acts as a
    // separator.
    if (c == '\n' || c == '\r') in_comment = false;
    if (in_comment) continue;
    const bool separator = c == '#' || c == ',' ||
                           std::isspace(static_cast<unsigned char>(c)) != 0;
    // "#" both ends the current token and starts a comment: "5#x" yields the token "5".
    if (c == '#') in_comment = true;
    if (separator) {
      if (!token.empty()) tokens.push_back(std::move(token));
      token.clear();
    } else {
      token += c;
    }
  }
  if (!token.empty()) tokens.push_back(std::move(token));

  std::vector<bool> seen(slots.size(), false);
  std::size_t at = 0;
  while (at < tokens.size()) {
    const std::string& label = tokens[at];
    // The first token, and every token after a table's numbers, must be a label such as "S1:"; a
    // lone ":" is rejected.
    if (label.size() < 2 || label.back() != ':') {
      throw FormatError("DES tables: expected a table label, found \"" + label +
                        "\"");
    }
    // Labels are matched ignoring case: "pc2:" names PC2.
    const std::string name =
        platform::text::ToUpperAscii(label.substr(0, label.size() - 1));
    const auto slot =
        std::find_if(slots.begin(), slots.end(),
                     [&](const TableSlot& s) { return s.label == name; });
    if (slot == slots.end()) {
      throw FormatError("DES tables: unknown table \"" + label + "\"");
    }
    const std::size_t index = static_cast<std::size_t>(slot - slots.begin());
    // Each table may appear once; a repeat is an error even when its values agree.
    if (seen[index]) throw FormatError("DES table " + name + " given twice");
    seen[index] = true;
    std::vector<std::string> numbers;
    // Numbers run until the next token ending in ":"; tokens are never empty, so back() is
    // defined, and a label with no numbers fails the count check in FillSlot.
    for (++at; at < tokens.size() && tokens[at].back() != ':'; ++at) {
      numbers.push_back(tokens[at]);
    }
    FillSlot(*slot, numbers);
  }
  return tables;
}

DesTables LoadDesTables(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  // An empty but readable file yields empty text, and so the standard tables.
  if (file) text << file.rdbuf();
  // Fails when the file could not be opened or a read error left the stream bad.
  if (!file || file.bad()) {
    throw platform::core::IoError(
        std::string("cannot read DES tables file ").append(path.string()));
  }
  return ParseDesTables(text.str());
}

DesKeySchedule DesBuildKeySchedule(const DesBlock& key,
                                   const DesTables& tables) {
  DesKeySchedule schedule;
  // The 56 chosen bits split into C, the high 28, and D, the low 28.
  const std::uint64_t chosen = Permute(LoadBlock(key), 64, tables.pc1);
  std::uint32_t c = static_cast<std::uint32_t>(chosen >> 28) & 0x0FFFFFFF;
  std::uint32_t d = static_cast<std::uint32_t>(chosen) & 0x0FFFFFFF;
  for (int round = 0; round < 16; ++round) {
    c = Rotate28(c, kRotations[round]);
    d = Rotate28(d, kRotations[round]);
    const std::uint64_t halves = (static_cast<std::uint64_t>(c) << 28) | d;
    // Each round key is the 48 bits PC-2 picks from the rotated C and D, with C in the higher
    // bits.
    schedule.round_keys_[round] = Permute(halves, 56, tables.pc2);
  }
  // Each S-box merged with P: the 32-bit contribution of one 6-bit group.
  for (int box = 0; box < 8; ++box) {
    for (int six = 0; six < 64; ++six) {
      // The outer bits of the 6-bit group pick the row and the middle four the column: six = 33
      // (100001) gives row 3, column 0.
      const int row = ((six >> 4) & 2) | (six & 1);
      const int column = (six >> 1) & 15;
      // The nibble sits where box `box` writes in the 32-bit S output, box 0 in the top four bits.
      // P applied to it alone gives that box's share, and since P only moves bits, ORing the eight
      // shares equals P of the full output.
      const std::uint64_t nibble =
          static_cast<std::uint64_t>(tables.sboxes[box][row * 16 + column])
          << (28 - 4 * box);
      schedule.sp_[box][six] =
          static_cast<std::uint32_t>(Permute(nibble, 32, kPermutation));
    }
  }
  return schedule;
}

DesBlock DesCryptBlock(const DesKeySchedule& schedule, DesDirection direction,
                       const DesBlock& input) {
  const std::uint64_t permuted = Permute(LoadBlock(input), 64, kIp);
  std::uint32_t left = static_cast<std::uint32_t>(permuted >> 32);
  std::uint32_t right = static_cast<std::uint32_t>(permuted);
  for (int round = 0; round < 16; ++round) {
    // Deciphering runs the same rounds with the round keys in reverse order.
    const int key_index =
        direction == DesDirection::kEncipher ? round : 15 - round;
    const std::uint64_t mixed =
        Permute(right, 32, kExpansion) ^ schedule.round_keys_[key_index];
    std::uint32_t f = 0;
    for (int box = 0; box < 8; ++box) {
      // Box 0 reads bits 47-42 of the 48-bit value and box 7 reads bits 5-0.
      f |= schedule.sp_[box][(mixed >> (42 - 6 * box)) & 63];
    }
    const std::uint32_t next = left ^ f;
    left = right;
    right = next;
  }
  // The halves are joined as right then left, undoing the swap of the last round before the
  // inverse permutation.
  const std::uint64_t preoutput =
      (static_cast<std::uint64_t>(right) << 32) | left;
  return StoreBlock(Permute(preoutput, 64, kIpInverse));
}

std::string DesEncryptText(std::string_view text, std::string_view key,
                           const DesTables& tables) {
  // Trailing NUL bytes are stripped on decryption, so a text ending in NUL could not come back
  // unchanged.
  if (!text.empty() && text.back() == '\0') {
    throw FormatError("Error: the last char is NULL char.");
  }
  const DesKeySchedule schedule = DesBuildKeySchedule(KeyBlock(key), tables);
  std::string padded(text);
  // Rounds up to a multiple of eight with zero bytes: 10 bytes become 16, 8 stay 8, and an empty
  // text gives empty output.
  padded.resize((padded.size() + 7) / 8 * 8, '\0');
  std::string out(padded.size(), '\0');
  for (std::size_t at = 0; at < padded.size(); at += 8) {
    DesBlock block;
    std::copy_n(padded.begin() + static_cast<std::ptrdiff_t>(at), 8,
                block.begin());
    const DesBlock enciphered =
        DesCryptBlock(schedule, DesDirection::kEncipher, block);
    std::copy(enciphered.begin(), enciphered.end(),
              out.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return out;
}

std::string DesDecryptText(std::string_view bytes, std::string_view key,
                           const DesTables& tables) {
  const DesKeySchedule schedule = DesBuildKeySchedule(KeyBlock(key), tables);
  std::string out;
  out.reserve(bytes.size());
  // A final group shorter than eight bytes is ignored; after the loop, trailing NULs are removed,
  // which takes off DesEncryptText's zero padding.
  for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
    DesBlock block;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 8,
                block.begin());
    const DesBlock deciphered =
        DesCryptBlock(schedule, DesDirection::kDecipher, block);
    out.append(deciphered.begin(), deciphered.end());
  }
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

std::string DesEncryptHex(std::string_view text, std::string_view key,
                          const DesTables& tables) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const std::string bytes = DesEncryptText(text, key, tables);
  std::string hex;
  // Two uppercase hex digits per byte, so the result is twice the enciphered length.
  hex.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const auto byte = static_cast<unsigned char>(ch);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

std::string DesDecryptHex(std::string_view hex, std::string_view key,
                          const DesTables& tables) {
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  // Each pair becomes one byte; an odd last digit is dropped, and a non-hex digit throws
  // FormatError from HexDigit.
  for (std::size_t at = 0; at + 2 <= hex.size(); at += 2) {
    bytes += static_cast<char>(HexStrToInt(hex.substr(at, 2)));
  }
  return DesDecryptText(bytes, key, tables);
}

std::int64_t HexStrToInt(std::string_view hex) {
  std::int64_t value = 0;
  for (char c : hex) {
    const int digit = HexDigit(c);
    // Rejects the digit that would push value * 16 + digit past INT64_MAX, and the integer
    // division keeps the test exact; an empty text gives 0.
    if (value > (INT64_MAX - digit) / 16) {
      throw std::out_of_range(
          std::string("hexadecimal text too long: ").append(hex));
    }
    value = value * 16 + digit;
  }
  return value;
}

std::string EncryptMoneyHex(platform::money::Money amount, std::string_view key,
                            const DesTables& tables) {
  // The 13 characters of a card's balance hold at most ten whole digits.
  constexpr std::int64_t kLimitUnits =
      9'999'999'999LL * platform::money::Money::kUnitsPerYuan;
  if (amount.units() > kLimitUnits || amount.units() < -kLimitUnits) {
    throw std::out_of_range("Error: the amount is out of range.");
  }
  std::string text = platform::money::FormatMoney(amount);
  const std::size_t point = text.find('.');
  // Keeps at most two places after the point.
  if (point != std::string::npos) text.resize(std::min(text.size(), point + 3));
  if (amount.units() >= 0) {
    // Left-pads to 13 characters, so a formatted "12.50" becomes "0000000012.50"; a text of 13 or
    // more characters is left unchanged.
    text.insert(0, 13 - std::min<std::size_t>(text.size(), 13), '0');
  } else {
    const std::size_t sign = text.starts_with('-') ? 1 : 0;
    // A negative amount keeps at most 12 characters after the sign and pads them to 12, so
    // "-12.50" becomes "-000000012.50".
    std::string digits = text.substr(sign, 12);
    digits.insert(0, 12 - digits.size(), '0');
    text = "-" + digits;
  }
  // A 13-character text pads to two blocks, giving 32 hex digits.
  return DesEncryptHex(text, key, tables);
}

}  // namespace backoffice::common
