// QrEncoder: builds one QR Code model 2 symbol (ISO/IEC 18004) of a fixed
// version from data bytes: segments, Reed-Solomon blocks, matrix, mask,
// format and version information. The tables are built once per process;
// each encoder owns fixed work areas, so Encode allocates nothing. One encoder
// per thread; the static functions may be used from any thread.
//
// The version is never chosen: data that do not fit the requested version and
// level fail. 8-bit data go in as they are (no character-set indicator), in
// whatever code page the bytes are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::qr {

inline constexpr int kMaxVersion = 40;
inline constexpr int kMaxModules = 17 + 4 * kMaxVersion;  // 177
// The most data bytes one symbol can take (the digits of 40-L); longer pieces
// are refused before encoding.
inline constexpr int kMaxPieceBytes = 7089;

// Error-correction levels by rising strength.
enum class EcLevel : int { kL = 0, kM = 1, kQ = 2, kH = 3 };

// Segment modes; their indicators are 0001, 0010, 0100 and 1000.
enum class QrMode : int {
  kNumeric = 0,
  kAlphanumeric = 1,
  kByte = 2,
  kKanji = 3,
};
inline constexpr int kAutomatic = -1;  // for SymbolRequest::mode and ::mask

struct SymbolRequest {
  int version = 1;        // 1-40
  int level = 0;          // EcLevel: 0 L, 1 M, 2 Q, 3 H
  int mode = kAutomatic;  // kAutomatic or a QrMode for one segment of all data
  int mask =
      kAutomatic;  // kAutomatic (lowest penalty, ties to the lower) or 0-7
  // In automatic mode: numeric, alphanumeric and Kanji (Shift JIS pairs)
  // segments chosen greedily; otherwise all data form one 8-bit segment.
  bool use_jis = false;
  // Structured append: with append_count 2-16 a 20-bit header (symbol number
  // append_number 1..append_count, the count, parity) comes first and counts
  // against the capacity. 0 writes no header.
  int append_count = 0;
  int append_number = 1;
  std::uint8_t parity = 0;  // XOR of all data bytes of the whole text
};

struct Segment {
  QrMode mode;
  int length;  // in bytes (two per Kanji character)
};

class QrEncoder {
 public:
  QrEncoder();
  QrEncoder(const QrEncoder&) = delete;
  QrEncoder& operator=(const QrEncoder&) = delete;

  // Encodes `data` into one symbol. False, with nothing of the last symbol
  // kept, when the request is out of range, the data do not fit, a fixed mode
  // meets a byte outside its set, or fixed Kanji data have an odd length.
  [[nodiscard]] bool Encode(std::span<const std::uint8_t> data,
                            const SymbolRequest& request);

  // The last symbol encoded; valid only after Encode returned true.
  int size() const { return size_; }  // modules per side: 17 + 4 x version
  bool IsDark(int row, int col) const {
    return (matrix_[row * kMaxModules + col] & kDarkBit) != 0;
  }
  // The mode of the last segment written (kAutomatic when there was none) and
  // the mask applied.
  int mode_used() const { return mode_used_; }
  int mask_used() const { return mask_used_; }
  // The data codewords (segments, terminator, padding) before error correction.
  std::span<const std::uint8_t> data_codewords() const {
    return {codewords_, static_cast<std::size_t>(data_count_)};
  }

  // Bits a segment of `length` bytes takes in `version` (1-40): the mode
  // indicator, the character count and the data.
  static int SegmentBits(int version, QrMode mode, int length);
  // The next segment of automatic mode with Kanji and the narrower modes in
  // use, starting at `pos` (< data.size()), costed for `version`.
  static Segment NextSegment(std::span<const std::uint8_t> data,
                             std::size_t pos, int version);
  // The Kanji value 0-0x1FFF of the Shift JIS pair, or -1 when the pair is no
  // Kanji character.
  static int KanjiValue(std::uint8_t first, std::uint8_t second);
  // Data codewords of a version and level, and the characters (digits,
  // alphanumerics, bytes, Kanji characters) one segment of a mode can hold.
  static int DataCodewords(int version, int level);
  static int Capacity(int version, int level, QrMode mode);
  // The 15 format bits (level, mask, BCH remainder, XOR mask) and the 18
  // version bits (versions 7-40), least significant bit = bit 0.
  static std::uint32_t FormatBits(int level, int mask);
  static std::uint32_t VersionBits(int version);
  // Penalty of a masked matrix of `size` x `size` modules, one byte each
  // (non-zero = dark), rows `stride` bytes apart: runs of five or more, 2 x 2
  // blocks of one colour, 1:1:3:1:1 patterns between light modules or the
  // edge, and the distance of the dark share from half.
  static int MaskPenalty(const std::uint8_t* modules, int size, int stride);

 private:
  static constexpr std::uint8_t kDataBit = 1;
  static constexpr std::uint8_t kDarkBit = 2;
  static constexpr std::uint8_t kFunctionBit = 4;
  static constexpr int kMaxCodewords = 3706;
  static constexpr int kMaxDataCodewords = 2956;

  bool WriteData(std::span<const std::uint8_t> data,
                 const SymbolRequest& request);
  bool WriteSegment(std::span<const std::uint8_t> data, QrMode mode);
  void PutBits(std::uint32_t value, int count);
  void Interleave(int version, int level);
  void DrawFunctionPatterns(int version);
  void SetFunction(int row, int col, bool dark);
  void PlaceCodewords(int version);
  void SplitIntoLines();
  int ScoreMask(int mask) const;
  void ApplyMask(int mask);
  void WriteFormatAndVersion(int version, int level, int mask);

  int size_ = 0;
  int current_version_ = 1;
  int mode_used_ = kAutomatic;
  int mask_used_ = kAutomatic;
  int data_count_ = 0;  // data codewords of the symbol
  int bit_count_ = 0;   // bits written into codewords_
  std::uint8_t codewords_[kMaxDataCodewords];
  std::uint8_t
      ecc_[kMaxCodewords];  // error-correction codewords, block after block
  std::uint8_t sequence_[kMaxCodewords];  // the interleaved final sequence
  std::uint8_t matrix_[kMaxModules * kMaxModules];
  // The matrix as bit lines for scoring the masks: data bits, function
  // modules and their dark ones, by row and by column.
  std::uint64_t row_data_[kMaxModules][3];
  std::uint64_t row_function_[kMaxModules][3];
  std::uint64_t row_fixed_dark_[kMaxModules][3];
  std::uint64_t col_data_[kMaxModules][3];
  std::uint64_t col_function_[kMaxModules][3];
  std::uint64_t col_fixed_dark_[kMaxModules][3];
};

}  // namespace platform::qr
