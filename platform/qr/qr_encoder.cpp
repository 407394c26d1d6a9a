#include "platform/qr/qr_encoder.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace platform::qr {
namespace {

constexpr int kLevels = 4;
constexpr int kMaxEccPerBlock = 30;

// Error-correction codewords per block and block counts by level and version
// (the standard's block table for model 2).
constexpr std::int8_t kEccPerBlock[kLevels][kMaxVersion + 1] = {
    {0,  7,  10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26,
     30, 22, 24, 28, 30, 28, 28, 28, 28, 30, 30, 26, 28, 30,
     30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {0,  10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22,
     24, 24, 28, 28, 26, 26, 26, 26, 28, 28, 28, 28, 28, 28,
     28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {0,  13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24,
     20, 30, 24, 28, 28, 26, 30, 28, 30, 30, 30, 30, 28, 30,
     30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {0,  17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22,
     24, 24, 30, 28, 28, 26, 28, 30, 24, 30, 30, 30, 30, 30,
     30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
};
constexpr std::int8_t kBlocks[kLevels][kMaxVersion + 1] = {
    {0,  1,  1,  1,  1,  1,  2,  2,  2,  2,  4,  4,  4,  4,
     4,  6,  6,  6,  6,  7,  8,  8,  9,  9,  10, 12, 12, 12,
     13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {0,  1,  1,  1,  2,  2,  4,  4,  4,  5,  5,  5,  8,  9,
     9,  10, 10, 11, 13, 14, 16, 17, 17, 18, 20, 21, 23, 25,
     26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {0,  1,  1,  2,  2,  4,  4,  6,  6,  8,  8,  8,  10, 12,
     16, 12, 17, 16, 18, 21, 20, 23, 23, 25, 27, 29, 34, 34,
     35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {0,  1,  1,  2,  4,  4,  4,  5,  6,  8,  8,  11, 11, 16,
     16, 18, 16, 19, 21, 25, 25, 25, 34, 30, 32, 35, 37, 40,
     42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
};

// Character-count indicator lengths by mode, for versions 1-9, 10-26, 27-40.
constexpr std::int8_t kCountBits[4][3] = {
    {10, 12, 14}, {9, 11, 13}, {8, 16, 16}, {8, 10, 12}};

struct LevelBlocks {
  int data = 0;           // data codewords of the symbol
  int ecc_per_block = 0;  // error-correction codewords of each block
  int blocks = 0;
  int short_blocks = 0;  // blocks of the first group
  int short_data =
      0;  // data codewords of a first-group block (+1 in the second)
};

struct VersionInfo {
  int size = 0;
  int total = 0;  // codewords
  int align_count = 0;
  int align[7] = {};
  LevelBlocks level[kLevels];
};

struct Tables {
  std::uint8_t exp[512];
  std::uint8_t log[256];
  VersionInfo version[kMaxVersion + 1];
  // Generator polynomial of degree e (x^e left out), highest power first.
  std::uint8_t generator[kMaxEccPerBlock + 1][kMaxEccPerBlock];
  // Bit k: mask k inverts the module of this row and column.
  std::uint8_t mask_bits[kMaxModules * kMaxModules];
  // The same as bit lines: bit c of row r, and bit r of column c.
  std::uint64_t mask_rows[8][kMaxModules][3];
  std::uint64_t mask_cols[8][kMaxModules][3];
  // generator x factor, for every generator degree and factor.
  std::uint8_t ecc_product[kMaxEccPerBlock + 1][256][kMaxEccPerBlock];
  // Alphanumeric value of a byte, or -1.
  std::int8_t alnum[256];
};

std::uint8_t Multiply(const Tables& t, std::uint8_t a, std::uint8_t b) {
  if (a == 0 || b == 0) return 0;
  return t.exp[t.log[a] + t.log[b]];
}

void BuildTables(Tables& t) {
  int x = 1;
  for (int i = 0; i < 255; ++i) {
    t.exp[i] = static_cast<std::uint8_t>(x);
    t.log[x] = static_cast<std::uint8_t>(i);
    x <<= 1;
    if (x & 0x100) x ^= 0x11D;  // x^8 + x^4 + x^3 + x^2 + 1
  }
  for (int i = 255; i < 512; ++i) t.exp[i] = t.exp[i - 255];
  t.log[0] = 0;

  for (int e = 1; e <= kMaxEccPerBlock; ++e) {
    std::uint8_t* g = t.generator[e];
    std::memset(g, 0, kMaxEccPerBlock);
    g[e - 1] = 1;
    std::uint8_t root = 1;
    for (int i = 0; i < e; ++i) {
      for (int j = 0; j < e; ++j) {
        g[j] = Multiply(t, g[j], root);
        if (j + 1 < e) g[j] ^= g[j + 1];
      }
      root = Multiply(t, root, 2);
    }
    for (int factor = 0; factor < 256; ++factor) {
      for (int j = 0; j < e; ++j) {
        t.ecc_product[e][factor][j] =
            Multiply(t, g[j], static_cast<std::uint8_t>(factor));
      }
    }
  }

  for (int v = 1; v <= kMaxVersion; ++v) {
    VersionInfo& info = t.version[v];
    info.size = 17 + 4 * v;
    int raw = (16 * v + 128) * v + 64;  // data modules, remainder bits included
    if (v >= 2) {
      const int n = v / 7 + 2;
      raw -= (25 * n - 10) * n - 55;
      if (v >= 7) raw -= 36;
      info.align_count = n;
      const int step = v == 32 ? 26 : (v * 4 + n * 2 + 1) / (n * 2 - 2) * 2;
      info.align[0] = 6;
      for (int i = n - 1, pos = info.size - 7; i >= 1; --i, pos -= step) {
        info.align[i] = pos;
      }
    }
    info.total = raw / 8;
    for (int level = 0; level < kLevels; ++level) {
      LevelBlocks& b = info.level[level];
      b.blocks = kBlocks[level][v];
      b.ecc_per_block = kEccPerBlock[level][v];
      b.data = info.total - b.blocks * b.ecc_per_block;
      b.short_blocks = b.blocks - info.total % b.blocks;
      b.short_data = info.total / b.blocks - b.ecc_per_block;
    }
  }

  for (int i = 0; i < kMaxModules; ++i) {
    for (int j = 0; j < kMaxModules; ++j) {
      const bool invert[8] = {
          (i + j) % 2 == 0,
          i % 2 == 0,
          j % 3 == 0,
          (i + j) % 3 == 0,
          (i / 2 + j / 3) % 2 == 0,
          (i * j) % 2 + (i * j) % 3 == 0,
          ((i * j) % 2 + (i * j) % 3) % 2 == 0,
          ((i + j) % 2 + (i * j) % 3) % 2 == 0,
      };
      std::uint8_t bits = 0;
      for (int k = 0; k < 8; ++k) {
        bits |= static_cast<std::uint8_t>(invert[k] << k);
        if (invert[k]) {
          t.mask_rows[k][i][j / 64] |= std::uint64_t{1} << (j % 64);
          t.mask_cols[k][j][i / 64] |= std::uint64_t{1} << (i % 64);
        }
      }
      t.mask_bits[i * kMaxModules + j] = bits;
    }
  }

  std::memset(t.alnum, -1, sizeof t.alnum);
  const char* set = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
  for (int i = 0; set[i] != '\0'; ++i) {
    t.alnum[static_cast<unsigned char>(set[i])] = static_cast<std::int8_t>(i);
  }
}

const Tables& GetTables() {
  static const Tables* const tables = [] {
    static Tables t;
    BuildTables(t);
    return &t;
  }();
  return *tables;
}

bool ValidVersion(int version) {
  return version >= 1 && version <= kMaxVersion;
}
bool ValidLevel(int level) { return level >= 0 && level < kLevels; }

int CountBits(int version, QrMode mode) {
  const int group = version <= 9 ? 0 : version <= 26 ? 1 : 2;
  return kCountBits[static_cast<int>(mode)][group];
}

struct CharClass {
  QrMode mode;
  int length;  // bytes: 2 for a Kanji character
};

CharClass ClassAt(std::span<const std::uint8_t> data, std::size_t pos) {
  const std::uint8_t b = data[pos];
  if (b >= '0' && b <= '9') return {QrMode::kNumeric, 1};
  if (GetTables().alnum[b] >= 0) return {QrMode::kAlphanumeric, 1};
  if (pos + 1 < data.size() && QrEncoder::KanjiValue(b, data[pos + 1]) >= 0) {
    return {QrMode::kKanji, 2};
  }
  return {QrMode::kByte, 1};
}

// Bytes in the run of characters of `mode` that starts at `pos`.
std::size_t RunOf(std::span<const std::uint8_t> data, std::size_t pos,
                  QrMode mode) {
  std::size_t end = pos;
  while (end < data.size()) {
    const CharClass c = ClassAt(data, end);
    if (c.mode != mode) break;
    end += static_cast<std::size_t>(c.length);
  }
  return end - pos;
}

// A row or column of up to 177 modules as bits, bit i = module i.
struct Line {
  std::uint64_t w[3];
};

Line Load(const std::uint64_t (&words)[3]) {
  return {{words[0], words[1], words[2]}};
}
Line operator&(Line a, Line b) {
  return {{a.w[0] & b.w[0], a.w[1] & b.w[1], a.w[2] & b.w[2]}};
}
Line operator|(Line a, Line b) {
  return {{a.w[0] | b.w[0], a.w[1] | b.w[1], a.w[2] | b.w[2]}};
}
Line operator^(Line a, Line b) {
  return {{a.w[0] ^ b.w[0], a.w[1] ^ b.w[1], a.w[2] ^ b.w[2]}};
}
Line operator~(Line a) { return {{~a.w[0], ~a.w[1], ~a.w[2]}}; }
// Bit i of the result = bit i + k of `a` (0 < k < 64).
Line Down(Line a, int k) {
  return {{a.w[0] >> k | a.w[1] << (64 - k), a.w[1] >> k | a.w[2] << (64 - k),
           a.w[2] >> k}};
}
// Bit i of the result = bit i - 1 of `a`; bit 0 is 0.
Line Up1(Line a) {
  return {
      {a.w[0] << 1, a.w[1] << 1 | a.w[0] >> 63, a.w[2] << 1 | a.w[1] >> 63}};
}
int Count(Line a) {
  return std::popcount(a.w[0]) + std::popcount(a.w[1]) + std::popcount(a.w[2]);
}
// Bits 0 .. n-1 set.
Line FirstBits(int n) {
  Line out{};
  for (int i = 0; i < 3; ++i) {
    const int k = std::clamp(n - 64 * i, 0, 64);
    out.w[i] = k == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << k) - 1;
  }
  return out;
}

// Penalty of one row or column of `n` modules (bits past n clear): runs of
// five or more (3 + the length past five), and 1:1:3:1:1 patterns with a
// light module or the edge on both sides (40 each).
int LinePenalty(Line x, Line pairs_valid) {
  const Line same = ~(x ^ Down(x, 1)) & pairs_valid;  // bit i: module i = i + 1
  const Line five = same & Down(same, 1) & Down(same, 2) & Down(same, 3);
  const Line starts = x ^ Up1(x);  // bit i: module i differs from i - 1 ...
  Line first = starts;
  first.w[0] |= 1;  // ... or starts the line
  // A run of L >= 5 holds L - 4 windows of five and one start: L - 2 in all.
  int penalty = Count(five) + 2 * Count(five & first);
  const Line y = Up1(x);  // one light module before the line, zeros after it
  const Line pattern = ~y & Down(y, 1) & ~Down(y, 2) & Down(y, 3) & Down(y, 4) &
                       Down(y, 5) & ~Down(y, 6) & Down(y, 7) & ~Down(y, 8);
  penalty += 40 * Count(pattern);
  return penalty;
}

// 2 x 2 blocks of one colour between two neighbouring rows.
int BlockPenalty(Line a, Line b, Line pairs_valid) {
  const Line blocks =
      ~(a ^ Down(a, 1)) & ~(b ^ Down(b, 1)) & ~(a ^ b) & pairs_valid;
  return 3 * Count(blocks);
}

int BalancePenalty(int dark, int size) {
  const int percent = dark * 100 / (size * size);
  return 10 * (std::abs(percent - 50) / 5);
}

}  // namespace

QrEncoder::QrEncoder() { GetTables(); }

int QrEncoder::SegmentBits(int version, QrMode mode, int n) {
  const int head = 4 + CountBits(version, mode);
  switch (mode) {
    case QrMode::kNumeric:
      return head + 10 * (n / 3) + (n % 3 == 0 ? 0 : n % 3 == 1 ? 4 : 7);
    case QrMode::kAlphanumeric:
      return head + 11 * (n / 2) + 6 * (n % 2);
    case QrMode::kByte:
      return head + 8 * n;
    case QrMode::kKanji:
      return head + 13 * (n / 2);
  }
  return head;
}

Segment QrEncoder::NextSegment(std::span<const std::uint8_t> data,
                               std::size_t pos, int version) {
  const auto bits = [version](QrMode mode, std::size_t n) {
    return SegmentBits(version, mode, static_cast<int>(n));
  };
  const QrMode cur = ClassAt(data, pos).mode;
  std::size_t count = 0;
  while (true) {
    count += RunOf(data, pos + count, cur);
    const std::size_t at = pos + count;
    if (at >= data.size()) break;
    const QrMode next = ClassAt(data, at).mode;
    if (cur == QrMode::kKanji || next == QrMode::kKanji) break;
    const std::size_t run = RunOf(data, at, next);
    if (next < cur) {
      // A narrower run pays for its own segment only when it saves bits,
      // counting the fresh header of `cur` when `cur` resumes after it.
      int split = bits(cur, count) + bits(next, run);
      const std::size_t after = at + run;
      if (after < data.size() && ClassAt(data, after).mode == cur) {
        split += bits(cur, 0);
      }
      if (split < bits(cur, count + run)) break;
      count += run;
      continue;
    }
    if (bits(cur, count) + bits(next, run) < bits(next, count + run)) break;
    return {next, static_cast<int>(count + run)};
  }
  return {cur, static_cast<int>(count)};
}

int QrEncoder::KanjiValue(std::uint8_t first, std::uint8_t second) {
  const bool lead =
      (first >= 0x81 && first <= 0x9F) || (first >= 0xE0 && first <= 0xEB);
  const bool trail =
      (second >= 0x40 && second <= 0x7E) || (second >= 0x80 && second <= 0xFC);
  if (!lead || !trail) return -1;
  const int code = first << 8 | second;
  if (code > 0xEBBF) return -1;
  const int offset = code - (code <= 0x9FFC ? 0x8140 : 0xC140);
  return (offset >> 8) * 0xC0 + (offset & 0xFF);
}

int QrEncoder::DataCodewords(int version, int level) {
  if (!ValidVersion(version) || !ValidLevel(level)) return 0;
  return GetTables().version[version].level[level].data;
}

int QrEncoder::Capacity(int version, int level, QrMode mode) {
  const int free_bits = 8 * DataCodewords(version, level);
  if (free_bits == 0) return 0;
  // The longest segment that fits; count in characters.
  const int step = mode == QrMode::kKanji ? 2 : 1;
  int n = 0;
  while (SegmentBits(version, mode, n + step) <= free_bits) n += step;
  return n / step;
}

std::uint32_t QrEncoder::FormatBits(int level, int mask) {
  const std::uint32_t data =
      static_cast<std::uint32_t>((level ^ 1) << 3 | mask);
  std::uint32_t rem = data;
  for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537);
  return ((data << 10) | (rem & 0x3FF)) ^ 0x5412;
}

std::uint32_t QrEncoder::VersionBits(int version) {
  std::uint32_t rem = static_cast<std::uint32_t>(version);
  for (int i = 0; i < 12; ++i) rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
  return static_cast<std::uint32_t>(version) << 12 | (rem & 0xFFF);
}

int QrEncoder::MaskPenalty(const std::uint8_t* modules, int size, int stride) {
  if (size < 1 || size > kMaxModules) return 0;
  Line rows[kMaxModules] = {};
  Line cols[kMaxModules] = {};
  for (int r = 0; r < size; ++r) {
    for (int c = 0; c < size; ++c) {
      if (modules[r * stride + c] == 0) continue;
      rows[r].w[c / 64] |= std::uint64_t{1} << (c % 64);
      cols[c].w[r / 64] |= std::uint64_t{1} << (r % 64);
    }
  }
  const Line pairs_valid = FirstBits(size - 1);
  int penalty = 0;
  int dark = 0;
  for (int i = 0; i < size; ++i) {
    penalty +=
        LinePenalty(rows[i], pairs_valid) + LinePenalty(cols[i], pairs_valid);
    if (i > 0) penalty += BlockPenalty(rows[i - 1], rows[i], pairs_valid);
    dark += Count(rows[i]);
  }
  return penalty + BalancePenalty(dark, size);
}

bool QrEncoder::Encode(std::span<const std::uint8_t> data,
                       const SymbolRequest& request) {
  size_ = 0;
  mode_used_ = kAutomatic;
  mask_used_ = kAutomatic;
  data_count_ = 0;
  if (!ValidVersion(request.version) || !ValidLevel(request.level) ||
      request.mode < kAutomatic || request.mode > 3 ||
      request.mask < kAutomatic || request.mask > 7 ||
      data.size() > static_cast<std::size_t>(kMaxPieceBytes)) {
    return false;
  }
  if (request.append_count != 0 &&
      (request.append_count < 2 || request.append_count > 16 ||
       request.append_number < 1 ||
       request.append_number > request.append_count)) {
    return false;
  }
  if (!WriteData(data, request)) {
    mode_used_ = kAutomatic;
    data_count_ = 0;
    return false;
  }
  Interleave(request.version, request.level);
  DrawFunctionPatterns(request.version);
  PlaceCodewords(request.version);

  int mask = request.mask;
  if (mask == kAutomatic) {
    SplitIntoLines();
    int best = 0;
    for (int k = 0; k < 8; ++k) {
      const int score = ScoreMask(k);
      if (k == 0 || score < best) {
        best = score;
        mask = k;
      }
    }
  }
  ApplyMask(mask);
  mask_used_ = mask;
  WriteFormatAndVersion(request.version, request.level, mask);
  return true;
}

void QrEncoder::PutBits(std::uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    if ((value >> i) & 1) {
      codewords_[bit_count_ >> 3] |=
          static_cast<std::uint8_t>(0x80 >> (bit_count_ & 7));
    }
    ++bit_count_;
  }
}

bool QrEncoder::WriteSegment(std::span<const std::uint8_t> data, QrMode mode) {
  const std::size_t n = data.size();
  const int length =
      mode == QrMode::kKanji ? static_cast<int>(n / 2) : static_cast<int>(n);
  PutBits(1u << static_cast<int>(mode), 4);
  const int count_bits = CountBits(current_version_, mode);
  if (length >= (1 << count_bits)) return false;
  PutBits(static_cast<std::uint32_t>(length), count_bits);
  const Tables& t = GetTables();
  switch (mode) {
    case QrMode::kNumeric:
      for (std::size_t i = 0; i < n; i += 3) {
        const std::size_t group = std::min<std::size_t>(3, n - i);
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < group; ++k)
          value = value * 10 + (data[i + k] - '0');
        PutBits(value, group == 3 ? 10 : group == 2 ? 7 : 4);
      }
      break;
    case QrMode::kAlphanumeric:
      for (std::size_t i = 0; i < n; i += 2) {
        if (i + 1 < n) {
          PutBits(static_cast<std::uint32_t>(t.alnum[data[i]] * 45 +
                                             t.alnum[data[i + 1]]),
                  11);
        } else {
          PutBits(static_cast<std::uint32_t>(t.alnum[data[i]]), 6);
        }
      }
      break;
    case QrMode::kByte:
      for (const std::uint8_t b : data) PutBits(b, 8);
      break;
    case QrMode::kKanji:
      for (std::size_t i = 0; i + 1 < n; i += 2) {
        PutBits(static_cast<std::uint32_t>(KanjiValue(data[i], data[i + 1])),
                13);
      }
      break;
  }
  return true;
}

bool QrEncoder::WriteData(std::span<const std::uint8_t> data,
                          const SymbolRequest& request) {
  const int version = request.version;
  current_version_ = version;
  data_count_ = DataCodewords(version, request.level);
  const int capacity = 8 * data_count_;
  std::memset(codewords_, 0, static_cast<std::size_t>(data_count_));
  bit_count_ = 0;
  if (request.append_count != 0) {
    PutBits(0b0011, 4);
    PutBits(static_cast<std::uint32_t>(request.append_number - 1), 4);
    PutBits(static_cast<std::uint32_t>(request.append_count - 1), 4);
    PutBits(request.parity, 8);
  }

  if (request.mode == kAutomatic) {
    std::size_t pos = 0;
    while (pos < data.size()) {
      const Segment seg =
          request.use_jis
              ? NextSegment(data, pos, version)
              : Segment{QrMode::kByte, static_cast<int>(data.size())};
      if (SegmentBits(version, seg.mode, seg.length) > capacity - bit_count_)
        return false;
      if (!WriteSegment(data.subspan(pos, static_cast<std::size_t>(seg.length)),
                        seg.mode)) {
        return false;
      }
      mode_used_ = static_cast<int>(seg.mode);
      pos += static_cast<std::size_t>(seg.length);
    }
  } else {
    const QrMode mode = static_cast<QrMode>(request.mode);
    const Tables& t = GetTables();
    if (mode == QrMode::kKanji && data.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < data.size(); ++i) {
      const std::uint8_t b = data[i];
      const bool ok = mode == QrMode::kNumeric        ? b >= '0' && b <= '9'
                      : mode == QrMode::kAlphanumeric ? t.alnum[b] >= 0
                      : mode == QrMode::kKanji ? KanjiValue(b, data[i + 1]) >= 0
                                               : true;
      if (!ok) return false;
      if (mode == QrMode::kKanji) ++i;
    }
    if (SegmentBits(version, mode, static_cast<int>(data.size())) >
        capacity - bit_count_) {
      return false;
    }
    if (!WriteSegment(data, mode)) return false;
    mode_used_ = request.mode;
  }

  // Terminator (shortened when fewer bits are free), byte boundary, padding.
  bit_count_ += std::min(4, capacity - bit_count_);
  bit_count_ = (bit_count_ + 7) & ~7;
  for (int i = bit_count_ / 8, k = 0; i < data_count_; ++i, ++k) {
    codewords_[i] = (k % 2 == 0) ? 0xEC : 0x11;
  }
  return true;
}

void QrEncoder::Interleave(int version, int level) {
  const Tables& t = GetTables();
  const VersionInfo& info = t.version[version];
  const LevelBlocks& b = info.level[level];
  const int e = b.ecc_per_block;
  const auto& products = t.ecc_product[e];

  const std::uint8_t* block = codewords_;
  for (int k = 0; k < b.blocks; ++k) {
    const int length = b.short_data + (k < b.short_blocks ? 0 : 1);
    std::uint8_t* reg = ecc_ + k * e;
    std::memset(reg, 0, static_cast<std::size_t>(e));
    for (int i = 0; i < length; ++i) {
      const std::uint8_t* product = products[block[i] ^ reg[0]];
      for (int j = 0; j + 1 < e; ++j) reg[j] = reg[j + 1] ^ product[j];
      reg[e - 1] = product[e - 1];
    }
    block += length;
  }

  int out = 0;
  for (int i = 0; i <= b.short_data; ++i) {
    for (int k = 0; k < b.blocks; ++k) {
      if (i == b.short_data && k < b.short_blocks) continue;
      const int start = k * b.short_data + std::max(0, k - b.short_blocks);
      sequence_[out++] = codewords_[start + i];
    }
  }
  for (int i = 0; i < e; ++i) {
    for (int k = 0; k < b.blocks; ++k) sequence_[out++] = ecc_[k * e + i];
  }
}

void QrEncoder::SetFunction(int row, int col, bool dark) {
  matrix_[row * kMaxModules + col] =
      static_cast<std::uint8_t>(kFunctionBit | (dark ? kDarkBit : 0));
}

void QrEncoder::DrawFunctionPatterns(int version) {
  const VersionInfo& info = GetTables().version[version];
  const int size = info.size;
  size_ = size;
  for (int r = 0; r < size; ++r) {
    std::memset(matrix_ + r * kMaxModules, 0, static_cast<std::size_t>(size));
  }
  // Finders with their separators.
  const int corners[3][2] = {{3, 3}, {3, size - 4}, {size - 4, 3}};
  for (const auto& centre : corners) {
    for (int dr = -4; dr <= 4; ++dr) {
      for (int dc = -4; dc <= 4; ++dc) {
        const int r = centre[0] + dr;
        const int c = centre[1] + dc;
        if (r < 0 || r >= size || c < 0 || c >= size) continue;
        const int dist = std::max(std::abs(dr), std::abs(dc));
        SetFunction(r, c, dist != 2 && dist != 4);
      }
    }
  }
  // Format areas and the dark module's place: light for now.
  for (int i = 0; i <= 8; ++i) {
    if (i != 6) {
      SetFunction(8, i, false);
      SetFunction(i, 8, false);
    }
  }
  for (int i = 0; i < 8; ++i) SetFunction(8, size - 1 - i, false);
  for (int i = 0; i < 8; ++i) SetFunction(size - 1 - i, 8, false);
  // Alignment patterns wherever their centre is free of the finders; drawn
  // before the timing patterns, with which they agree where they cross.
  for (int i = 0; i < info.align_count; ++i) {
    for (int j = 0; j < info.align_count; ++j) {
      const int r0 = info.align[i];
      const int c0 = info.align[j];
      if (matrix_[r0 * kMaxModules + c0] & kFunctionBit) continue;
      for (int dr = -2; dr <= 2; ++dr) {
        for (int dc = -2; dc <= 2; ++dc) {
          SetFunction(r0 + dr, c0 + dc,
                      std::max(std::abs(dr), std::abs(dc)) != 1);
        }
      }
    }
  }
  for (int i = 0; i < size; ++i) {
    if (!(matrix_[6 * kMaxModules + i] & kFunctionBit))
      SetFunction(6, i, i % 2 == 0);
    if (!(matrix_[i * kMaxModules + 6] & kFunctionBit))
      SetFunction(i, 6, i % 2 == 0);
  }
  if (version >= 7) {
    for (int i = 0; i < 6; ++i) {
      for (int j = 0; j < 3; ++j) {
        SetFunction(size - 11 + j, i, false);
        SetFunction(i, size - 11 + j, false);
      }
    }
  }
}

void QrEncoder::PlaceCodewords(int version) {
  const int size = size_;
  const int total_bits = GetTables().version[version].total * 8;
  int i = 0;
  for (int right = size - 1; right >= 1; right -= 2) {
    if (right == 6) right = 5;
    const bool upward = ((right + 1) & 2) == 0;
    for (int vert = 0; vert < size; ++vert) {
      const int r = upward ? size - 1 - vert : vert;
      for (int j = 0; j < 2; ++j) {
        std::uint8_t& m = matrix_[r * kMaxModules + right - j];
        if ((m & kFunctionBit) || i >= total_bits) continue;
        m = static_cast<std::uint8_t>((sequence_[i >> 3] >> (7 - (i & 7))) & 1);
        ++i;
      }
    }
  }
}

void QrEncoder::SplitIntoLines() {
  std::memset(row_data_, 0, sizeof row_data_);
  std::memset(row_function_, 0, sizeof row_function_);
  std::memset(row_fixed_dark_, 0, sizeof row_fixed_dark_);
  std::memset(col_data_, 0, sizeof col_data_);
  std::memset(col_function_, 0, sizeof col_function_);
  std::memset(col_fixed_dark_, 0, sizeof col_fixed_dark_);
  for (int r = 0; r < size_; ++r) {
    const std::uint8_t* row = matrix_ + r * kMaxModules;
    const std::uint64_t row_bit = std::uint64_t{1} << (r % 64);
    for (int c = 0; c < size_; ++c) {
      const std::uint8_t m = row[c];
      if (m == 0) continue;
      const std::uint64_t col_bit = std::uint64_t{1} << (c % 64);
      if (m & kFunctionBit) {
        row_function_[r][c / 64] |= col_bit;
        col_function_[c][r / 64] |= row_bit;
        if (m & kDarkBit) {
          row_fixed_dark_[r][c / 64] |= col_bit;
          col_fixed_dark_[c][r / 64] |= row_bit;
        }
      } else {
        row_data_[r][c / 64] |= col_bit;
        col_data_[c][r / 64] |= row_bit;
      }
    }
  }
}

int QrEncoder::ScoreMask(int mask) const {
  const Tables& t = GetTables();
  const Line valid = FirstBits(size_);
  const Line pairs_valid = FirstBits(size_ - 1);
  const auto masked = [&valid](const std::uint64_t(&data)[3],
                               const std::uint64_t(&function)[3],
                               const std::uint64_t(&fixed_dark)[3],
                               const std::uint64_t(&inverts)[3]) {
    return (((Load(data) ^ Load(inverts)) & ~Load(function)) |
            Load(fixed_dark)) &
           valid;
  };
  int penalty = 0;
  int dark = 0;
  Line above{};
  for (int i = 0; i < size_; ++i) {
    const Line row = masked(row_data_[i], row_function_[i], row_fixed_dark_[i],
                            t.mask_rows[mask][i]);
    const Line col = masked(col_data_[i], col_function_[i], col_fixed_dark_[i],
                            t.mask_cols[mask][i]);
    penalty += LinePenalty(row, pairs_valid) + LinePenalty(col, pairs_valid);
    if (i > 0) penalty += BlockPenalty(above, row, pairs_valid);
    dark += Count(row);
    above = row;
  }
  return penalty + BalancePenalty(dark, size_);
}

void QrEncoder::ApplyMask(int mask) {
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << mask);
  const std::uint8_t* bits = GetTables().mask_bits;
  for (int r = 0; r < size_; ++r) {
    std::uint8_t* row = matrix_ + r * kMaxModules;
    const std::uint8_t* inverts = bits + r * kMaxModules;
    for (int c = 0; c < size_; ++c) {
      std::uint8_t& m = row[c];
      if (m & kFunctionBit) continue;
      const bool dark = ((m & kDataBit) != 0) != ((inverts[c] & bit) != 0);
      m = static_cast<std::uint8_t>((m & kDataBit) | (dark ? kDarkBit : 0));
    }
  }
}

void QrEncoder::WriteFormatAndVersion(int version, int level, int mask) {
  const int size = size_;
  const std::uint32_t format = FormatBits(level, mask);
  const auto bit = [](std::uint32_t bits, int k) {
    return ((bits >> k) & 1) != 0;
  };
  for (int k = 0; k <= 5; ++k) SetFunction(k, 8, bit(format, k));
  SetFunction(7, 8, bit(format, 6));
  SetFunction(8, 8, bit(format, 7));
  SetFunction(8, 7, bit(format, 8));
  for (int k = 9; k < 15; ++k) SetFunction(8, 14 - k, bit(format, k));
  for (int k = 0; k < 8; ++k) SetFunction(8, size - 1 - k, bit(format, k));
  for (int k = 8; k < 15; ++k) SetFunction(size - 15 + k, 8, bit(format, k));
  SetFunction(size - 8, 8, true);
  if (version >= 7) {
    const std::uint32_t bits = VersionBits(version);
    for (int k = 0; k < 18; ++k) {
      SetFunction(size - 11 + k % 3, k / 3, bit(bits, k));
      SetFunction(k / 3, size - 11 + k % 3, bit(bits, k));
    }
  }
}

}  // namespace platform::qr
