/*
 * Copies dishes and writes or reads their streamed properties as a tagged binary stream.
 * StreamFields lists the properties once in stream order and drives either StreamWriter or
 * StreamReader over them, so the two sides stay in step. The price goes through a callable because
 * it is private, and the reader stores it through the virtual SetPrice. Reading consumes the
 * caller's string_view, so dishes written one after another are read back in the same order.
 */
#include "gateway/data/product.h"

#include <cstring>

#include "platform/core/error.h"

namespace gateway::data {
namespace {

using platform::core::FormatError;
using platform::money::Money;

// Type tags of the dish stream; each value follows its tag, numbers in
// little-endian order, a text as its 32-bit length and its bytes.
constexpr char kTextTag = 'S';
constexpr char kMoneyTag = 'M';
constexpr char kBoolTag = 'B';
constexpr char kIntTag = 'I';

// Writes the low sizeof(Int) bytes of value, lowest first; for an int32 of -3 the sign-extended
// 0xFF...FD gives FD FF FF FF.
template <typename Int>
void PutInt(std::string& stream, Int value) {
  for (std::size_t i = 0; i < sizeof(Int); ++i) {
    stream.push_back(static_cast<char>(
        (static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF));
  }
}

class StreamWriter {
 public:
  explicit StreamWriter(std::string& stream) : stream_(stream) {}
  void Text(const std::string& value) {
    stream_.push_back(kTextTag);
    PutInt(stream_, static_cast<std::uint32_t>(value.size()));
    stream_ += value;
  }
  void Amount(Money value) {
    stream_.push_back(kMoneyTag);
    PutInt(stream_, value.units());
  }
  void Flag(bool value) {
    stream_.push_back(kBoolTag);
    stream_.push_back(value ? 1 : 0);
  }
  void Int(std::int32_t value) {
    stream_.push_back(kIntTag);
    PutInt(stream_, value);
  }

 private:
  std::string& stream_;
};

class StreamReader {
 public:
  // Keeps a reference to the caller's view, so every Take advances it and the caller sees what is
  // left.
  explicit StreamReader(std::string_view& stream) : stream_(stream) {}
  void Text(std::string& value) {
    Tag(kTextTag);
    const auto length = Get<std::uint32_t>();
    value = std::string(Take(length));
  }
  void Amount(Money& value) {
    Tag(kMoneyTag);
    value = Money::FromUnits(Get<std::int64_t>());
  }
  void Flag(bool& value) {
    Tag(kBoolTag);
    value = Take(1)[0] != 0;
  }
  void Int(std::int32_t& value) {
    Tag(kIntTag);
    value = Get<std::int32_t>();
  }

 private:
  std::string_view Take(std::size_t count) {
    // Checked before anything is removed, so a short stream throws with the bytes of the earlier
    // properties already consumed.
    if (stream_.size() < count) throw FormatError("dish stream ends early");
    const std::string_view bytes = stream_.substr(0, count);
    stream_.remove_prefix(count);
    return bytes;
  }
  void Tag(char tag) {
    if (Take(1)[0] != tag) throw FormatError("dish stream: unexpected value");
  }
  template <typename Int>
  Int Get() {
    const std::string_view bytes = Take(sizeof(Int));
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(Int); ++i) {
      value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i]))
               << (8 * i);
    }
    // The bytes are gathered unsigned and cast at the end, so FD FF FF FF read as int32 gives back
    // -3.
    return static_cast<Int>(value);
  }
  std::string_view& stream_;
};

// The streamed properties in their order, for the writer and the reader.
template <typename Dish, typename Io, typename PriceIo>
void StreamFields(Dish& d, Io& io, PriceIo price) {
  price(io);
  io.Amount(d.Cost);
  io.Text(d.Units);
  io.Text(d.Size);
  io.Text(d.Category);
  io.Text(d.Name1);
  io.Text(d.Name2);
  io.Text(d.Name3);
  io.Text(d.Name4);
  io.Text(d.ParentCategory);
  io.Text(d.Factory);
  io.Text(d.Container);
  io.Text(d.PID);
  io.Text(d.GdsCode);
  io.Text(d.QCode);
  io.Text(d.Category4);
  io.Text(d.Category3);
  io.Text(d.Category2);
  io.Flag(d.VariantPrice);
  io.Text(d.PriceFlag);
  io.Int(d.MaxRebate);
  io.Flag(d.Custom);
  io.Flag(d.MultiZuof);
  io.Text(d.ZuofID);
  io.Flag(d.LocalPrint);
  io.Flag(d.IsSet);
  io.Flag(d.IsVarQty);
  io.Flag(d.InStock);
  io.Text(d.ManuDept);
  io.Flag(d.IsTime);
  io.Amount(d.Conv);
  io.Text(d.TimeUnit);
  io.Int(d.Digits);
  io.Amount(d.MemberPrice);
  io.Text(d.ZuofPrice);
  io.Flag(d.IsWine);
  io.Flag(d.UseTicket);
  io.Amount(d.GdsPrice);
  io.Flag(d.UseMPrice);
  io.Text(d.BarCode);
  io.Flag(d.UsebyNet);
  io.Text(d.CateName);
  io.Flag(d.IsTiming);
  io.Flag(d.IsNotRebate);
  io.Flag(d.NeedZuof);
}

}  // namespace

void TProduct::AssignTo(TProduct& target) const {
  // The qualified call copies only the TProduct part, even when target is a derived dish; copying
  // onto itself is skipped.
  if (&target != this) target.TProduct::operator=(*this);
}

// Goes through the virtual AssignTo of source, so a derived source decides what is copied.
void TProduct::Assign(const TProduct& source) { source.AssignTo(*this); }

void TProduct::SaveToStream(std::string& stream) const {
  StreamWriter writer(stream);
  StreamFields(*this, writer, [this](StreamWriter& io) { io.Amount(price_); });
}

void TProduct::LoadFromStream(std::string_view& stream) {
  StreamReader reader(stream);
  StreamFields(*this, reader, [this](StreamReader& io) {
    Money price;
    io.Amount(price);
    // Through SetPrice rather than price_, so an override of SetPrice sees the loaded price.
    SetPrice(price);
  });
}

std::string TProduct::PriceFlagStr() const {
  // Exact, case-sensitive match of the whole flag: "s" or "SS" give the empty word.
  if (PriceFlag == "S") return "特";
  if (PriceFlag == "T") return "时";
  if (PriceFlag == "C") return "变";
  if (PriceFlag == "A") return "标";
  if (PriceFlag == "Z") return "赠";
  if (PriceFlag == "M") return "会员";
  if (PriceFlag == "R") return "开单";
  return "";
}

}  // namespace gateway::data
