// TQRCode: the QR code component of the back-office units, without a screen.
// It turns `Code` (GBK bytes, with ~hex~ escapes) into one or more QR Code
// symbols of a fixed `Version` and paints them into its own picture: a 32-bit
// bitmap, or a vector picture for picEMF / picWMF. Main thread only (one
// thread per component); the clipboard watch calls back on the thread that
// changes the clipboard.
//
// A receipt QR code, as the libraries make it:
//   TQRCode qr;
//   qr.SetEclevel(1);  qr.SetPxmag(4);  qr.SetVersion(5);  // from settings
//   qr.SetBinaryOperation(false);       // the address is taken as it stands
//   qr.SetCode(platform::text::ToGbk(address));
//   if (!qr.SymbolDisped()) { ... the text does not fit: print no picture }
//   platform::image::SaveBmpFile(qr.Picture(), app_dir / "SystemSet/1012.bmp");
// then TPosPrintBmp (pos_print_bmp.h) turns that file into printer bytes.
// One symbol is (17 + 4 x Version + 8) x Pxmag dots a side, quiet zone
// included.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/image/bitmap.h"
#include "platform/image/clipboard.h"
#include "platform/image/text_painter.h"
#include "platform/image/vector_picture.h"
#include "platform/text/gbk_text.h"

namespace platform::qr {
class QrEncoder;
}

namespace backoffice::common {

enum class TQRMode : int { qrSingle = 0, qrConnect = 1, qrPlus = 2 };
enum class TNumbering : int {
  nbrNone = 0,
  nbrHead = 1,
  nbrTail = 2,
  nbrIfVoid = 3
};
enum class TLocation : int { locLeft = 0, locCenter = 1, locRight = 2 };
enum class TPictures : int { picBMP = 0, picEMF = 1, picWMF = 2 };

class TQRCode;
// `watch` is true while the change comes from the clipboard watch.
using TNotifyWatchEvent = std::function<void(TQRCode& sender, bool watch)>;

class TQRCode {
 public:
  // Comments are drawn with platform::image::DefaultTextPainter() (opened
  // when a comment is first drawn); the clipboard is the process's.
  TQRCode();
  // `painter` and `clipboard` must outlive the component.
  TQRCode(platform::image::TextPainter& painter,
          platform::image::Clipboard& clipboard);
  TQRCode(const TQRCode&) = delete;
  TQRCode& operator=(const TQRCode&) = delete;
  virtual ~TQRCode();

  // Setting Code decodes it (escapes while BinaryOperation) and repaints.
  const platform::text::GbkText& Code() const { return Code_; }
  void SetCode(const platform::text::GbkText& code);
  int Len() const { return static_cast<int>(data_.size()); }
  // True when an escape made a byte 00-08, 0B, 0C, 0E-1F or A1-FF.
  bool Binary() const { return Binary_; }
  // Escapes: ~~ is one tilde, ~4142~ the bytes 41 42. A malformed escape makes
  // the whole Code literal and turns BinaryOperation off.
  bool BinaryOperation() const { return BinaryOperation_; }
  void SetBinaryOperation(bool on);

  // Writers below ignore values out of their range (nothing changes, nothing
  // is repainted); the others end by repainting.
  TQRMode Mode() const { return Mode_; }
  void SetMode(TQRMode mode);
  int Count() const { return Count_; }
  void SetCount(int count);  // 1-1024
  int Column() const { return Column_; }
  void SetColumn(int column);  // 1-1024 symbols a row
  int Parity() const { return Parity_; }
  TNumbering Numbering() const { return Numbering_; }
  void SetNumbering(TNumbering numbering);
  // Comments are UTF-8 text drawn above and below each symbol.
  const std::string& CommentUp() const { return CommentUp_; }
  void SetCommentUp(const std::string& text);
  TLocation CommentUpLoc() const { return CommentUpLoc_; }
  void SetCommentUpLoc(TLocation loc);
  const std::string& CommentDown() const { return CommentDown_; }
  void SetCommentDown(const std::string& text);
  TLocation CommentDownLoc() const { return CommentDownLoc_; }
  void SetCommentDownLoc(TLocation loc);
  bool Usejis() const { return Usejis_; }
  void SetUsejis(bool on) { Usejis_ = on; }  // no repaint

  int SymbolWidth() const { return (17 + 4 * Version_ + 8) * Pxmag_; }
  int SymbolHeight() const { return SymbolWidth(); }
  int SymbolWidthS() const {
    return SymbolWidth() + SymbolSpaceLeft_ + SymbolSpaceRight_;
  }
  int SymbolHeightS() const {
    return SymbolHeight() + SymbolSpaceUp_ + SymbolSpaceDown_;
  }
  int SymbolWidthA() const;
  int SymbolHeightA() const;
  int QuietZone() const { return 4 * Pxmag_; }
  int SymbolLeft() const { return SymbolLeft_; }
  void SetSymbolLeft(int v);
  int SymbolTop() const { return SymbolTop_; }
  void SetSymbolTop(int v);
  int SymbolSpaceUp() const { return SymbolSpaceUp_; }
  void SetSymbolSpaceUp(int v);
  int SymbolSpaceDown() const { return SymbolSpaceDown_; }
  void SetSymbolSpaceDown(int v);
  int SymbolSpaceLeft() const { return SymbolSpaceLeft_; }
  void SetSymbolSpaceLeft(int v);
  int SymbolSpaceRight() const { return SymbolSpaceRight_; }
  void SetSymbolSpaceRight(int v);

  int Version() const { return Version_; }
  void SetVersion(int version);  // 1-40; never raised to fit the data
  int Emode() const { return Emode_; }
  void SetEmode(
      int emode);  // -1 automatic, 0-3 numeric, alphanumeric, 8-bit, Kanji
  int EmodeR() const { return EmodeR_; }
  int Eclevel() const { return Eclevel_; }
  void SetEclevel(int level);  // 0-3: L, M, Q, H
  int Masktype() const { return Masktype_; }
  void SetMasktype(int mask);  // -1 automatic, 0-7
  int MasktypeR() const { return MasktypeR_; }
  int Capacity() const;
  int Pxmag() const { return Pxmag_; }
  void SetPxmag(int dots);  // 1-10 dots a module
  int Angle() const { return Angle_; }
  void SetAngle(int degrees);  // 0, 90, 180, 270, clockwise
  bool Reverse() const { return Reverse_; }
  void SetReverse(bool on);  // mirror left to right

  // The text bitmap ("P1", the mode line, the size, then each symbol's dots
  // as " 0"/" 1" tokens), rebuilt at each call; owned by the component.
  const std::vector<std::string>& PBM();

  bool Match() const { return Match_; }
  void SetMatch(bool on);
  const platform::image::Font& ComFont() const { return ComFont_; }
  void SetComFont(
      const platform::image::Font* font);  // null or ComFont(): ignored
  bool Transparent() const { return Transparent_; }
  void SetTransparent(bool on);
  platform::image::Color SymbolColor() const { return SymbolColor_; }
  void SetSymbolColor(platform::image::Color c);
  platform::image::Color BackColor() const { return BackColor_; }
  void SetBackColor(platform::image::Color c);
  TPictures SymbolPicture() const { return SymbolPicture_; }
  void SetSymbolPicture(TPictures kind);
  bool SymbolEnabled() const { return SymbolEnabled_; }
  void SetSymbolEnabled(bool on);
  bool SymbolDebug() const { return SymbolDebug_; }
  void SetSymbolDebug(bool on) { SymbolDebug_ = on; }
  // True when the last symbol attempted was encoded and drawn. False after a
  // text that does not fit Version and Eclevel: the picture is then no QR code.
  bool SymbolDisped() const { return SymbolDisped_; }
  bool ClearOption() const { return ClearOption_; }
  void SetClearOption(bool on);
  bool ClipWatch() const { return ClipWatch_; }
  void SetClipWatch(bool on);

  void SetOnChangeCode(TNotifyWatchEvent handler) {
    OnChangeCode_ = std::move(handler);
  }
  void SetOnPaintSymbol(TNotifyWatchEvent handler) {
    OnPaintSymbol_ = std::move(handler);
  }
  void SetOnPaintedSymbol(TNotifyWatchEvent handler) {
    OnPaintedSymbol_ = std::move(handler);
  }
  void SetOnChangedCode(TNotifyWatchEvent handler) {
    OnChangedCode_ = std::move(handler);
  }

  // The control's size (105 x 105 until set, or until Match sizes it to the
  // symbols); a quarter turn swaps it.
  int Width() const { return Width_; }
  void SetWidth(int width) { Width_ = width; }
  int Height() const { return Height_; }
  void SetHeight(int height) { Height_ = height; }
  // The picture: a bitmap, or (after painting picEMF / picWMF) a vector
  // picture, then Picture() is empty.
  const platform::image::Bitmap& Picture() const { return picture_; }
  const platform::image::VectorPicture* Metafile() const {
    return metafile_ ? &*metafile_ : nullptr;
  }
  // The picture to draw into while Match is False.
  void SetPicture(platform::image::Bitmap picture);
  // The division of the last repaint: symbol n holds data bytes
  // Offsets()[n - 1] up to Offsets()[n].
  std::span<const int> Offsets() const {
    return {offsets_.data(), static_cast<std::size_t>(Count_) + 1};
  }

  virtual void RepaintSymbol();
  virtual void ClearSymbol();
  virtual void CopyToClipboard();
  virtual void PasteFromClipboard();
  virtual void UpdateSymbol();

 protected:
  virtual void DoChangeCode();
  virtual void DoPaintSymbol();
  virtual void DoPaintedSymbol();
  virtual void DoChangedCode();
  virtual void DoClipChange();

 private:
  void Decode();
  void Divide();
  bool EncodePiece(int n);
  void StoreAndRepaint(int& field, int value);
  // Calls `fill` with [left, right) x [top, bottom) of each row's run of
  // dark modules of the symbol just encoded, placed in its cell.
  void ForEachDarkRun(
      const std::function<void(int, int, int, int)>& fill) const;
  void DrawBitmapSymbol(int n);
  void DrawMetafileSymbol(int n);
  void Turn(int degrees);
  platform::image::TextPainter& Painter();
  platform::image::TextSize Measure(const std::string& text);
  void CommentPlaces(int width_up, int height_up, int width_down,
                     int height_down, int* x_up, int* y_up, int* x_down,
                     int* y_down) const;
  void OnClipboardChange();

  platform::image::TextPainter* painter_ =
      nullptr;  // null: the default one, when needed
  platform::image::Clipboard& clipboard_;
  std::unique_ptr<platform::qr::QrEncoder> encoder_;

  platform::text::GbkText Code_;
  std::string data_;
  bool Binary_ = true;
  bool BinaryOperation_ = true;
  TQRMode Mode_ = TQRMode::qrSingle;
  int Count_ = 1;
  int Column_ = 16;
  int Parity_ = 0;
  TNumbering Numbering_ = TNumbering::nbrIfVoid;
  std::string CommentUp_;
  TLocation CommentUpLoc_ = TLocation::locLeft;
  std::string CommentDown_;
  TLocation CommentDownLoc_ = TLocation::locLeft;
  bool Usejis_ = false;
  int SymbolLeft_ = 0, SymbolTop_ = 0;
  int SymbolSpaceUp_ = 0, SymbolSpaceDown_ = 0, SymbolSpaceLeft_ = 0,
      SymbolSpaceRight_ = 0;
  int Version_ = 1;
  int Emode_ = -1, EmodeR_ = -1;
  int Eclevel_ = 0;
  int Masktype_ = -1, MasktypeR_ = -1;
  int Pxmag_ = 1;
  int Angle_ = 0;
  bool Reverse_ = false;
  std::vector<std::string> PBM_;
  bool Match_ = true;
  platform::image::Font ComFont_;
  bool Transparent_ = false;
  platform::image::Color SymbolColor_ = platform::image::kBlack;
  platform::image::Color BackColor_ = platform::image::kWhite;
  TPictures SymbolPicture_ = TPictures::picBMP;
  bool SymbolEnabled_ = true;
  bool SymbolDebug_ = false;
  bool SymbolDisped_ = false;
  bool ClearOption_ = false;
  bool ClipWatch_ = false;
  TNotifyWatchEvent OnChangeCode_, OnPaintSymbol_, OnPaintedSymbol_,
      OnChangedCode_;

  int Width_ = 105;
  int Height_ = 105;
  platform::image::Bitmap picture_;
  std::optional<platform::image::VectorPicture> metafile_;
  std::array<int, 1025> offsets_{};
  int current_symbol_ = 1;
  bool watch_ = false;  // the change comes from the clipboard watch
  bool swallow_next_ = false;
  platform::image::Clipboard::WatchId watch_id_ = 0;
};

}  // namespace backoffice::common
