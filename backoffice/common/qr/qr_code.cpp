/*
 * Turns a GBK code into one or more QR symbols drawn on a bitmap or a vector picture. SetCode and
 * most property setters store a value and call RepaintSymbol. RepaintSymbol runs Divide to split
 * data_ at offsets_ into Count_ pieces, encodes each piece with the QrEncoder through EncodePiece,
 * and draws the symbols in a grid Column_ wide, turning the picture into its unturned frame and
 * back around the drawing. Decode, run when the code or the binary switch changes, expands ~hex~
 * escapes into data_ and falls back to the raw code on any bad escape. Clipboard watching feeds
 * clipboard text back through SetCode.
 */
#include "backoffice/common/qr/qr_code.h"

#include <algorithm>
#include <utility>

#include "platform/qr/qr_encoder.h"
#include "platform/text/cp936.h"
#include "platform/text/gbk_char.h"

namespace backoffice::common {
namespace {

using platform::image::Bitmap;
using platform::image::TextSize;
using platform::image::VectorPicture;
using platform::qr::kMaxPieceBytes;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Bytes an escape makes that mark the data as binary.
bool IsBinaryByte(unsigned char b) {
  // Only escaped bytes are tested. For example ~0D~ and ~41~ leave the data non-binary, while ~A1~
  // or ~07~ mark it binary.
  return b <= 0x08 || b == 0x0B || b == 0x0C || (b >= 0x0E && b <= 0x1F) ||
         b >= 0xA1;
}

// Finds, for rising positions, whether a byte is the trail byte of a GBK
// double-byte character.
class TrailScanner {
 public:
  explicit TrailScanner(std::string_view bytes) : bytes_(bytes) {}
  // boundary_ advances by whole characters while the next one ends at or before `pos`. A byte is a
  // trail byte when a character that started earlier covers it. For "A" followed by a two-byte
  // character, IsTrail(1) is false and IsTrail(2) is true. boundary_ never moves back, so the
  // positions asked must rise. A character length of 0 stops the walk.
  bool IsTrail(std::size_t pos) {
    while (true) {
      const std::size_t len = platform::text::GbkCharLength(bytes_, boundary_);
      if (len == 0 || boundary_ + len > pos) break;
      boundary_ += len;
    }
    return boundary_ < pos;
  }

 private:
  std::string_view bytes_;
  std::size_t boundary_ =
      0;  // a character boundary at or before the position asked
};

}  // namespace

// painter_ stays null here and is chosen lazily by Painter().
TQRCode::TQRCode()
    : clipboard_(platform::image::ProcessClipboard()),
      encoder_(std::make_unique<platform::qr::QrEncoder>()) {}

TQRCode::TQRCode(platform::image::TextPainter& painter,
                 platform::image::Clipboard& clipboard)
    : painter_(&painter),
      clipboard_(clipboard),
      encoder_(std::make_unique<platform::qr::QrEncoder>()) {}

// Unwatching here stops the clipboard from calling the lambda that captured `this` after
// destruction.
TQRCode::~TQRCode() { SetClipWatch(false); }

platform::image::TextPainter& TQRCode::Painter() {
  if (painter_ == nullptr) painter_ = &platform::image::DefaultTextPainter();
  return *painter_;
}

TextSize TQRCode::Measure(const std::string& text) {
  // An empty comment measures zero without touching the painter.
  if (text.empty()) return {};
  return Painter().Measure(text, ComFont_);
}

// Code and its decoding.

void TQRCode::SetCode(const platform::text::GbkText& code) {
  // The change event fires before Code_ is replaced, so its handler sees the old code. The changed
  // event fires after the repaint.
  DoChangeCode();
  Code_ = code;
  Decode();
  RepaintSymbol();
  DoChangedCode();
}

void TQRCode::SetBinaryOperation(bool on) {
  BinaryOperation_ = on;
  // data_ depends on the switch, so it is decoded again before repainting.
  Decode();
  RepaintSymbol();
}

void TQRCode::Decode() {
  const std::string& code = Code_.bytes();
  // With binary operation off, the code's bytes are the data as they stand.
  if (!BinaryOperation_) {
    data_ = code;
    return;
  }
  Binary_ = false;
  std::string out;
  bool binary = false;
  bool ok = true;
  for (std::size_t i = 0; ok && i < code.size(); ++i) {
    // "~~" is a literal tilde, and "~hh…~" holds an even number of hex digits, each pair one byte.
    // For example "A~0D41~B" gives A, 0x0D, 'A', B.
    if (code[i] != '~') {
      out += code[i];
      continue;
    }
    const std::size_t close = code.find('~', i + 1);
    // A tilde that is never closed fails the whole code.
    if (close == std::string::npos) {
      ok = false;
      break;
    }
    if (close == i + 1) {
      out += '~';
    } else if ((close - i - 1) % 2 != 0) {
      ok = false;
    } else {
      for (std::size_t k = i + 1; ok && k < close; k += 2) {
        const int high = HexDigit(code[k]);
        const int low = HexDigit(code[k + 1]);
        if (high < 0 || low < 0) {
          ok = false;
          break;
        }
        const auto b = static_cast<unsigned char>(high * 16 + low);
        binary = binary || IsBinaryByte(b);
        out += static_cast<char>(b);
      }
    }
    // i jumps to the closing tilde, and the loop's ++i steps past it.
    i = close;
  }
  if (ok) {
    data_ = std::move(out);
    Binary_ = binary;
  } else {
    // On any failure the raw code is used and binary operation is switched off. A later SetCode
    // then keeps tildes as they are until the switch is turned on again.
    data_ = code;
    BinaryOperation_ = false;
    Binary_ = false;
  }
}

void TQRCode::Divide() {
  const int len = Len();
  // Count_ is capped by the data length, then held to 1..1024, so empty data still gives one
  // piece.
  if (len < Count_) Count_ = len;
  Count_ = std::clamp(Count_, 1, 1024);
  int a = len / Count_;
  // The piece length is rounded up only while the last piece stays non-empty. For len 10 and
  // Count_ 4, a becomes 3 and the offsets are 0, 3, 6, 9, 10. For len 9 and Count_ 4, a stays 2.
  if (a * Count_ < len && (a + 1) * (Count_ - 1) < len) ++a;
  offsets_[0] = 0;
  TrailScanner scanner(data_);
  int b = a;
  int i = 1;
  while (i < Count_ && b < len) {
    const auto byte =
        static_cast<unsigned char>(data_[static_cast<std::size_t>(b)]);
    const bool shift_range =
        (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
    // A cut that lands on a GBK trail byte is moved one byte back. If moving back would leave the
    // previous piece empty, it moves forward instead. Only bytes in the trail range are checked
    // against the scanner.
    if (shift_range && scanner.IsTrail(static_cast<std::size_t>(b))) {
      if (b - 1 > offsets_[static_cast<std::size_t>(i - 1)]) {
        --b;
      } else {
        ++b;
        // A forward move that reaches the end ends the division early.
        if (b >= len) break;
      }
    }
    offsets_[static_cast<std::size_t>(i)] = b;
    b += a;
    ++i;
  }
  offsets_[static_cast<std::size_t>(i)] = len;
  // Count_ shrinks to the number of pieces actually made.
  Count_ = i;
  // One piece forces single mode and more than 16 forces plus. Otherwise single becomes connect,
  // while a chosen plus mode with 2..16 pieces stays plus.
  if (Count_ == 1) {
    Mode_ = TQRMode::qrSingle;
  } else if (Count_ > 16) {
    Mode_ = TQRMode::qrPlus;
  } else if (Mode_ == TQRMode::qrSingle) {
    Mode_ = TQRMode::qrConnect;
  }
  if (Mode_ == TQRMode::qrConnect && len / Count_ <= kMaxPieceBytes) {
    unsigned char parity = 0;
    // The parity is the XOR of every data byte. It is computed only in connect mode when the
    // average piece fits.
    for (const char c : data_) parity ^= static_cast<unsigned char>(c);
    Parity_ = parity;
  }
}

bool TQRCode::EncodePiece(int n) {
  const int from = offsets_[static_cast<std::size_t>(n - 1)];
  const int to = offsets_[static_cast<std::size_t>(n)];
  // A piece that is too long is refused before encoding, which stops RepaintSymbol and PBM at that
  // symbol.
  if (to - from > kMaxPieceBytes) return false;
  platform::qr::SymbolRequest request;
  request.version = Version_;
  request.level = Eclevel_;
  request.mode = Emode_;
  request.mask = Masktype_;
  request.use_jis = Usejis_;
  // The append count, number and parity go into the request only in connect mode with more than
  // one symbol.
  if (Mode_ == TQRMode::qrConnect && Count_ > 1) {
    request.append_count = Count_;
    request.append_number = n;
    request.parity = static_cast<std::uint8_t>(Parity_);
  }
  const std::span<const std::uint8_t> piece(
      reinterpret_cast<const std::uint8_t*>(data_.data()) + from,
      static_cast<std::size_t>(to - from));
  if (!encoder_->Encode(piece, request)) return false;
  // With automatic mode (-1), EmodeR_ records the mode the encoder chose.
  EmodeR_ = Emode_ == -1 ? encoder_->mode_used() : Emode_;
  MasktypeR_ = encoder_->mask_used();
  return true;
}

// Painting.

void TQRCode::RepaintSymbol() {
  // While disabled, nothing runs, not even the paint events.
  if (!SymbolEnabled_) return;
  SymbolDisped_ = false;
  Divide();
  current_symbol_ = 1;
  DoPaintSymbol();

  metafile_.reset();
  // An existing bitmap is reused and drawn over; a new one is made only when the picture is empty.
  if (picture_.empty()) picture_ = Bitmap(Width_, Height_, BackColor_);

  const int left = SymbolLeft_;
  const int top = SymbolTop_;
  // With Match_ off, the picture keeps its size and the position is mapped into the unturned
  // frame. For Angle_ 90, Width_ 200, left 10, top 20 and grid height 50, drawing starts at (20,
  // 140) before the picture is turned back.
  if (!Match_) {
    // Draw in the unturned frame, so that after the final turn the symbols'
    // top-left corner lies at (SymbolLeft, SymbolTop).
    if (Angle_ == 90) {
      SymbolLeft_ = top;
      SymbolTop_ = Width_ - left - SymbolHeightA();
    } else if (Angle_ == 180) {
      SymbolLeft_ = Width_ - left - SymbolWidthA();
      SymbolTop_ = Height_ - top - SymbolHeightA();
    } else if (Angle_ == 270) {
      SymbolLeft_ = Height_ - top - SymbolWidthA();
      SymbolTop_ = left;
    }
    // Turn also mirrors when Reverse_ is set, and it does so on each call, here and at the end.
    Turn(360 - Angle_);
  }
  const int base_left = SymbolLeft_;
  const int base_top = SymbolTop_;
  // The numbering below overwrites the comments for each symbol; these copies are restored after
  // the loop.
  const std::string comment_up = CommentUp_;
  const std::string comment_down = CommentDown_;
  const bool vector = SymbolPicture_ != TPictures::picBMP;

  for (int n = current_symbol_; n <= Count_; ++n) {
    current_symbol_ = n;
    SymbolDisped_ = false;
    // Symbol n goes to column (n-1) % Column_ and row (n-1) / Column_. With Column_ 3, symbol 5
    // sits at column 1, row 1.
    SymbolLeft_ = base_left + (n - 1) % Column_ * SymbolWidthS();
    SymbolTop_ = base_top + (n - 1) / Column_ * SymbolHeightS();
    if (Count_ > 1) {
      const std::string s = std::to_string(n);
      // For symbol 2 with comment "A": head gives "2 A", tail gives "A 2", if-void gives "A". An
      // empty comment gives "2" under all three, and none keeps the comment as it is.
      const auto number = [&](const std::string& comment) {
        switch (Numbering_) {
          case TNumbering::nbrHead:
            return comment.empty() ? s : s + " " + comment;
          case TNumbering::nbrTail:
            return comment.empty() ? s : comment + " " + s;
          case TNumbering::nbrIfVoid:
            return comment.empty() ? s : comment;
          case TNumbering::nbrNone:
            break;
        }
        return comment;
      };
      CommentUp_ = number(comment_up);
      CommentDown_ = number(comment_down);
    }
    // Drawing stops at the first piece that fails, and SymbolDisped_ stays false.
    if (!EncodePiece(n)) break;
    if (!SymbolDebug_) {
      if (vector) {
        DrawMetafileSymbol(n);
      } else {
        DrawBitmapSymbol(n);
      }
    }
    SymbolDisped_ = true;
  }
  // The vector picture grows by one in each direction, and only when every symbol was drawn.
  if (metafile_ && SymbolDisped_ && current_symbol_ == Count_) {
    metafile_->set_size(metafile_->width() + 1, metafile_->height() + 1);
  }

  CommentUp_ = comment_up;
  CommentDown_ = comment_down;
  SymbolLeft_ = left;
  SymbolTop_ = top;
  // With Match_ on, the picture is turned only when a symbol was shown.
  if (!Match_ || SymbolDisped_) Turn(Angle_);
  DoPaintedSymbol();
  // When nothing was shown and the clear option is on, the picture is cleared.
  if (!SymbolDisped_ && ClearOption_ && !SymbolDebug_) ClearSymbol();
}

void TQRCode::CommentPlaces(int width_up, int height_up, int width_down,
                            int height_down, int* x_up, int* y_up, int* x_down,
                            int* y_down) const {
  const auto offset = [this](TLocation loc, int text_width) {
    int x = 0;
    // The offset is measured within one symbol's width and clamped at 0. With width 100, a 40-wide
    // text gets 30 centred or 60 on the right; a 120-wide text gets 0.
    if (loc == TLocation::locCenter) x = (SymbolWidthS() - text_width) / 2;
    if (loc == TLocation::locRight) x = SymbolWidthS() - text_width;
    return std::max(0, x);
  };
  *x_up = SymbolLeft_ + offset(CommentUpLoc_, width_up);
  *y_up = std::min(SymbolTop_, SymbolTop_ + SymbolSpaceUp_ - height_up);
  *x_down = SymbolLeft_ + offset(CommentDownLoc_, width_down);
  // A comment lower than the space below is pushed down to end at the space's bottom: space 20 and
  // height 12 give below + 8. A taller comment starts at `below`.
  const int below = SymbolTop_ + SymbolSpaceUp_ + SymbolHeight();
  *y_down = std::max(below, below + SymbolSpaceDown_ - height_down);
}

void TQRCode::ForEachDarkRun(
    const std::function<void(int, int, int, int)>& fill) const {
  // Each horizontal run of dark modules becomes one rectangle scaled by Pxmag_. Modules 2..4 at
  // Pxmag_ 2 span x0+4 to x0+10.
  const int size = encoder_->size();
  const int x0 = SymbolLeft_ + SymbolSpaceLeft_ + QuietZone();
  const int y0 = SymbolTop_ + SymbolSpaceUp_ + QuietZone();
  for (int r = 0; r < size; ++r) {
    for (int c = 0; c < size;) {
      if (!encoder_->IsDark(r, c)) {
        ++c;
        continue;
      }
      int end = c;
      while (end < size && encoder_->IsDark(r, end)) ++end;
      fill(x0 + c * Pxmag_, y0 + r * Pxmag_, x0 + end * Pxmag_,
           y0 + (r + 1) * Pxmag_);
      c = end;
    }
  }
}

void TQRCode::DrawBitmapSymbol(int n) {
  const TextSize up = Measure(CommentUp_);
  const TextSize down = Measure(CommentDown_);
  // With Match_, the first symbol resizes the picture to hold the whole grid.
  if (n == 1 && Match_) {
    Width_ = SymbolLeft_ + SymbolWidthA();
    Height_ = SymbolTop_ + SymbolHeightA();
    picture_.Resize(Width_, Height_);
  }
  // The background is filled once, with the first symbol, unless transparent. Match_ fills from
  // the origin, otherwise only the grid's rectangle is filled.
  if (n == 1 && !Transparent_) {
    if (Match_) {
      picture_.FillRect(0, 0, SymbolLeft_ + SymbolWidthA(),
                        SymbolTop_ + SymbolHeightA(), BackColor_);
    } else {
      picture_.FillRect(SymbolLeft_, SymbolTop_, SymbolLeft_ + SymbolWidthA(),
                        SymbolTop_ + SymbolHeightA(), BackColor_);
    }
  }
  ForEachDarkRun([this](int left, int top, int right, int bottom) {
    picture_.FillRect(left, top, right, bottom, SymbolColor_);
  });
  int x_up, y_up, x_down, y_down;
  CommentPlaces(up.width, up.height, down.width, down.height, &x_up, &y_up,
                &x_down, &y_down);
  if (!CommentUp_.empty())
    Painter().Draw(picture_, x_up, y_up, CommentUp_, ComFont_, BackColor_);
  if (!CommentDown_.empty()) {
    Painter().Draw(picture_, x_down, y_down, CommentDown_, ComFont_,
                   BackColor_);
  }
}

void TQRCode::DrawMetafileSymbol(int n) {
  const TextSize up = Measure(CommentUp_);
  const TextSize down = Measure(CommentDown_);
  // The first symbol starts a fresh vector picture, drops the bitmap and fills the background.
  if (n == 1) {
    Width_ = SymbolLeft_ + SymbolWidthA();
    Height_ = SymbolTop_ + SymbolHeightA();
    metafile_.emplace(Width_, Height_);
    picture_ = Bitmap();
    metafile_->FillRect(0, 0, Width_, Height_, BackColor_);
  }
  // A later symbol with no vector picture draws nothing.
  if (!metafile_) return;
  ForEachDarkRun([this](int left, int top, int right, int bottom) {
    metafile_->FillRect(left, top, right, bottom, SymbolColor_);
  });
  int x_up, y_up, x_down, y_down;
  CommentPlaces(up.width, up.height, down.width, down.height, &x_up, &y_up,
                &x_down, &y_down);
  // Unlike the bitmap path, comments are drawn here even when empty, at their measured size.
  metafile_->DrawText(x_up, y_up, CommentUp_, ComFont_, BackColor_, up);
  metafile_->DrawText(x_down, y_down, CommentDown_, ComFont_, BackColor_, down);
}

void TQRCode::Turn(int degrees) {
  if (metafile_) return;  // vector pictures are never turned
  if (degrees == 90 || degrees == 180 || degrees == 270) {
    picture_ = picture_.Turned(degrees);
    // 90 and 270 swap the picture's sides. Any other angle, including 0 and 360, leaves the
    // picture unturned.
    if (degrees != 180) std::swap(Width_, Height_);
  }
  if (Reverse_) picture_ = picture_.Mirrored();
}

void TQRCode::ClearSymbol() {
  SymbolDisped_ = false;
  picture_ = Bitmap();
  metafile_.reset();
}

void TQRCode::SetPicture(Bitmap picture) {
  picture_ = std::move(picture);
  metafile_.reset();
}

int TQRCode::SymbolWidthA() const {
  // Count_ 5 and Column_ 3 give a grid 3 symbols wide and 2 rows high.
  return std::min(Count_, Column_) * SymbolWidthS();
}

int TQRCode::SymbolHeightA() const {
  return (Count_ + Column_ - 1) / Column_ * SymbolHeightS();
}

int TQRCode::Capacity() const {
  // An automatic mode counts capacity as alphanumeric; the capacity is one symbol's multiplied by
  // Count_.
  const auto mode = EmodeR_ == -1 ? platform::qr::QrMode::kAlphanumeric
                                  : static_cast<platform::qr::QrMode>(EmodeR_);
  return Count_ * platform::qr::QrEncoder::Capacity(Version_, Eclevel_, mode);
}

const std::vector<std::string>& TQRCode::PBM() {
  PBM_.clear();
  PBM_.push_back("P1");
  const char* mode = Mode_ == TQRMode::qrSingle    ? "Single Mode (Count = "
                     : Mode_ == TQRMode::qrConnect ? "Connect Mode (Count = "
                                                   : "Plus Mode (Count = ";
  PBM_.push_back(mode + std::to_string(Count_) + ")");
  const int w = SymbolWidth();
  PBM_.push_back(std::to_string(w) + " " + std::to_string(w));
  std::string light_line;
  for (int i = 0; i < w; ++i) light_line += " 0";
  std::string quiet;
  for (int i = 0; i < QuietZone(); ++i) quiet += " 0";
  // Each symbol adds two empty lines and QuietZone() light lines above and below. Every module row
  // is repeated Pxmag_ times, each module as Pxmag_ tokens between quiet tokens.
  for (int n = 1; n <= Count_; ++n) {
    current_symbol_ = n;
    if (!EncodePiece(n)) break;
    PBM_.push_back("");
    PBM_.push_back("");
    for (int i = 0; i < QuietZone(); ++i) PBM_.push_back(light_line);
    const int size = encoder_->size();
    for (int r = 0; r < size; ++r) {
      std::string line = quiet;
      for (int c = 0; c < size; ++c) {
        const char* token = encoder_->IsDark(r, c) ? " 1" : " 0";
        for (int k = 0; k < Pxmag_; ++k) line += token;
      }
      line += quiet;
      for (int k = 0; k < Pxmag_; ++k) PBM_.push_back(line);
    }
    for (int i = 0; i < QuietZone(); ++i) PBM_.push_back(light_line);
  }
  return PBM_;
}

// Property writers.

void TQRCode::SetMode(TQRMode mode) {
  switch (mode) {
    case TQRMode::qrSingle:
      Count_ = 1;
      break;
    case TQRMode::qrConnect:
      // For example, connect mode raises a count of 1 to 2 and lowers 40 to 16.
      Count_ = std::clamp(Count_, 2, 16);
      break;
    case TQRMode::qrPlus:
      Count_ = std::clamp(Count_, 2, 1024);
      break;
    default:
      return;
  }
  Mode_ = mode;
  RepaintSymbol();
}

void TQRCode::SetCount(int count) {
  // An out-of-range value is ignored without a repaint.
  if (count < 1 || count > 1024) return;
  Count_ = count;
  RepaintSymbol();
}

void TQRCode::SetColumn(int column) {
  if (column < 1 || column > 1024) return;
  Column_ = column;
  RepaintSymbol();
}

void TQRCode::SetNumbering(TNumbering numbering) {
  // Rejects values outside the enum's range that were cast from integers.
  if (static_cast<int>(numbering) < 0 || numbering > TNumbering::nbrIfVoid)
    return;
  Numbering_ = numbering;
  // Numbering shows only when there are several symbols, so a single symbol is not repainted.
  if (Count_ > 1) RepaintSymbol();
}

void TQRCode::SetCommentUp(const std::string& text) {
  CommentUp_ = text;
  RepaintSymbol();
}

void TQRCode::SetCommentUpLoc(TLocation loc) {
  if (static_cast<int>(loc) < 0 || loc > TLocation::locRight) return;
  CommentUpLoc_ = loc;
  if (!CommentUp_.empty()) RepaintSymbol();
}

void TQRCode::SetCommentDown(const std::string& text) {
  CommentDown_ = text;
  RepaintSymbol();
}

void TQRCode::SetCommentDownLoc(TLocation loc) {
  if (static_cast<int>(loc) < 0 || loc > TLocation::locRight) return;
  CommentDownLoc_ = loc;
  if (!CommentDown_.empty()) RepaintSymbol();
}

void TQRCode::StoreAndRepaint(int& field, int value) {
  field = value;
  RepaintSymbol();
}

void TQRCode::SetSymbolLeft(int v) { StoreAndRepaint(SymbolLeft_, v); }
void TQRCode::SetSymbolTop(int v) { StoreAndRepaint(SymbolTop_, v); }
void TQRCode::SetSymbolSpaceUp(int v) { StoreAndRepaint(SymbolSpaceUp_, v); }
void TQRCode::SetSymbolSpaceDown(int v) {
  StoreAndRepaint(SymbolSpaceDown_, v);
}
void TQRCode::SetSymbolSpaceLeft(int v) {
  StoreAndRepaint(SymbolSpaceLeft_, v);
}
void TQRCode::SetSymbolSpaceRight(int v) {
  StoreAndRepaint(SymbolSpaceRight_, v);
}

void TQRCode::SetVersion(int version) {
  if (version < 1 || version > platform::qr::kMaxVersion) return;
  Version_ = version;
  RepaintSymbol();
}

void TQRCode::SetEmode(int emode) {
  if (emode < -1 || emode > 3) return;
  // The requested and reported values are set together; EncodePiece later updates the reported
  // one.
  Emode_ = EmodeR_ = emode;
  RepaintSymbol();
}

void TQRCode::SetEclevel(int level) {
  if (level < 0 || level > 3) return;
  Eclevel_ = level;
  RepaintSymbol();
}

void TQRCode::SetMasktype(int mask) {
  if (mask < -1 || mask > 7) return;
  Masktype_ = MasktypeR_ = mask;
  RepaintSymbol();
}

void TQRCode::SetPxmag(int dots) {
  if (dots < 1 || dots > 10) return;
  Pxmag_ = dots;
  RepaintSymbol();
}

void TQRCode::SetAngle(int degrees) {
  if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270) return;
  Angle_ = degrees;
  RepaintSymbol();
}

void TQRCode::SetReverse(bool on) {
  Reverse_ = on;
  RepaintSymbol();
}

void TQRCode::SetMatch(bool on) {
  Match_ = on;
  // Match and transparent exclude each other. Without Match_, only bitmap pictures are allowed.
  if (on) {
    Transparent_ = false;
  } else {
    SymbolPicture_ = TPictures::picBMP;
  }
  RepaintSymbol();
}

void TQRCode::SetComFont(const platform::image::Font* font) {
  if (font == nullptr || font == &ComFont_) return;
  ComFont_ = *font;
  RepaintSymbol();
}

void TQRCode::SetTransparent(bool on) {
  Transparent_ = on;
  if (on) {
    Match_ = false;
    SymbolPicture_ = TPictures::picBMP;
  }
  RepaintSymbol();
}

void TQRCode::SetSymbolColor(platform::image::Color c) {
  SymbolColor_ = c;
  RepaintSymbol();
}

void TQRCode::SetBackColor(platform::image::Color c) {
  BackColor_ = c;
  RepaintSymbol();
}

void TQRCode::SetSymbolPicture(TPictures kind) {
  if (static_cast<int>(kind) < 0 || kind > TPictures::picWMF) return;
  // Without Match_, the kind reverts to bitmap and no repaint follows.
  if (!Match_) {
    SymbolPicture_ = TPictures::picBMP;
    return;
  }
  SymbolPicture_ = kind;
  RepaintSymbol();
}

void TQRCode::SetSymbolEnabled(bool on) {
  // An unchanged value does nothing, and turning the symbol off does not clear it.
  if (on == SymbolEnabled_) return;
  SymbolEnabled_ = on;
  if (on) RepaintSymbol();
}

void TQRCode::SetClearOption(bool on) {
  if (on && !ClearOption_) {
    ClearOption_ = true;
    // Switching the option on clears the picture at once when no symbol is shown.
    if (!SymbolDisped_) ClearSymbol();
    return;
  }
  ClearOption_ = on;
}

// The clipboard.

void TQRCode::SetClipWatch(bool on) {
  if (on == ClipWatch_) return;
  ClipWatch_ = on;
  if (on) {
    swallow_next_ = true;  // joining the watch notifies once at once
    // The id is kept for Unwatch when watching stops or the object is destroyed.
    watch_id_ = clipboard_.Watch([this] { DoClipChange(); });
  } else {
    clipboard_.Unwatch(watch_id_);
  }
}

void TQRCode::OnClipboardChange() {
  if (swallow_next_) {
    swallow_next_ = false;
    return;
  }
  // watch_ tells the code events that the change came from the clipboard. It is reset before a
  // thrown error goes on.
  watch_ = true;
  try {
    PasteFromClipboard();
  } catch (...) {
    watch_ = false;
    throw;  // to the clipboard's error handler; the other watchers are still
            // told
  }
  watch_ = false;
}

void TQRCode::CopyToClipboard() {
  if (metafile_) {
    // The flag is true only when a symbol is shown and the picture kind is WMF.
    clipboard_.SetVector(*metafile_,
                         SymbolDisped_ && SymbolPicture_ == TPictures::picWMF);
  } else {
    clipboard_.SetBitmap(picture_);
  }
}

void TQRCode::PasteFromClipboard() {
  const std::optional<std::string> text = clipboard_.Text();
  // Without clipboard text, the code is left as it is.
  if (text) SetCode(platform::text::ToGbk(*text));
}

void TQRCode::UpdateSymbol() { RepaintSymbol(); }

// Events.

void TQRCode::DoChangeCode() {
  // The code events are held back while the symbol is disabled.
  if (OnChangeCode_ && SymbolEnabled_) OnChangeCode_(*this, watch_);
}

void TQRCode::DoChangedCode() {
  if (OnChangedCode_ && SymbolEnabled_) OnChangedCode_(*this, watch_);
}

void TQRCode::DoPaintSymbol() {
  if (OnPaintSymbol_) OnPaintSymbol_(*this, watch_);
}

void TQRCode::DoPaintedSymbol() {
  if (OnPaintedSymbol_) OnPaintedSymbol_(*this, watch_);
}

void TQRCode::DoClipChange() { OnClipboardChange(); }

}  // namespace backoffice::common
