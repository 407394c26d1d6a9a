// DESUnit: the block cipher of the member cards (the DES structure of FIPS 46
// with replaceable key-schedule and substitution tables) and its text, hex and
// card-money wrappers. Texts here are byte strings. Pure functions over value
// types: round keys live in each call's own DesKeySchedule; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/money/money.h"

namespace backoffice::common {

// The three tables a site may choose: PC-1 (56 bit positions 1-64 of the key),
// PC-2 (48 positions 1-56 of the rotated halves; a position may repeat) and
// the S-boxes S1-S8 (64 values 0-15 each, four rows of sixteen as FIPS 46
// prints them). IP, IP^-1, E, P and the rotations are always those of FIPS 46.
struct DesTables {
  std::array<std::uint8_t, 56> pc1;
  std::array<std::uint8_t, 48> pc2;
  std::array<std::array<std::uint8_t, 64>, 8> sboxes;

  // The tables of FIPS 46, giving standard DES.
  static const DesTables& Standard();
  bool operator==(const DesTables&) const = default;
};

// Reads a tables file: "#" starts a comment; a label "PC1:", "PC2:" or "S1:"
// to "S8:" is followed by that table's numbers, separated by blanks, commas
// or line ends. A table the file leaves out keeps its standard values.
// Throws core::FormatError naming the table for a wrong count, a value out of
// range, a repeated or unknown label.
DesTables ParseDesTables(std::string_view text);
// The same from the file at `path`; throws core::IoError if it cannot be read.
DesTables LoadDesTables(const std::filesystem::path& path);

using DesBlock = std::array<std::uint8_t, 8>;

enum class DesDirection : int { kEncipher = 0, kDecipher = 1 };

// The 16 round keys of one key, with the substitution tables they run with.
class DesKeySchedule {
 public:
  // The 48-bit key of round 0-15 (in the low bits).
  std::uint64_t round_key(int round) const { return round_keys_[round]; }

 private:
  friend DesKeySchedule DesBuildKeySchedule(const DesBlock&, const DesTables&);
  friend DesBlock DesCryptBlock(const DesKeySchedule&, DesDirection,
                                const DesBlock&);
  std::array<std::uint64_t, 16> round_keys_{};         // 48 bits each, low bits
  std::array<std::array<std::uint32_t, 64>, 8> sp_{};  // S-box, then P
};

// The round keys of the 8-byte `key` under `tables`.
DesKeySchedule DesBuildKeySchedule(
    const DesBlock& key, const DesTables& tables = DesTables::Standard());

// One 8-byte block enciphered or deciphered with `schedule`.
DesBlock DesCryptBlock(const DesKeySchedule& schedule, DesDirection direction,
                       const DesBlock& input);

// ECB encipherment of `text` under the first 8 bytes of `key` (padded with
// bytes 0): the text is padded with bytes 0 to a multiple of 8 (an empty text
// gives an empty result). Throws core::FormatError "Error: the last char is
// NULL char." when the text ends in byte 0.
std::string DesEncryptText(std::string_view text, std::string_view key,
                           const DesTables& tables = DesTables::Standard());

// Deciphers each whole 8-byte block (a shorter rest is ignored) and removes
// every trailing byte 0.
std::string DesDecryptText(std::string_view bytes, std::string_view key,
                           const DesTables& tables = DesTables::Standard());

// DesEncryptText as two upper-case hexadecimal digits per byte.
std::string DesEncryptHex(std::string_view text, std::string_view key,
                          const DesTables& tables = DesTables::Standard());

// Reads `hex` two digits at a time (an odd last digit is ignored) and
// deciphers the bytes. Throws core::FormatError "Error: not a Hex String".
std::string DesDecryptHex(std::string_view hex, std::string_view key,
                          const DesTables& tables = DesTables::Standard());

// The value of a hexadecimal text ("0"-"9", "A"-"F", "a"-"f"; empty is 0).
// Throws core::FormatError "Error: not a Hex String" for any other character,
// std::out_of_range when the value does not fit in 63 bits.
std::int64_t HexStrToInt(std::string_view hex);

// The card's balance form: the amount as a 13-character text (two decimals at
// most, cut; "0" in front; a negative amount as "-" and 12 characters),
// enciphered to 32 hexadecimal digits. Throws std::out_of_range "Error: the
// amount is out of range." above 9 999 999 999 or below -9 999 999 999 yuan.
std::string EncryptMoneyHex(platform::money::Money amount, std::string_view key,
                            const DesTables& tables = DesTables::Standard());

}  // namespace backoffice::common
