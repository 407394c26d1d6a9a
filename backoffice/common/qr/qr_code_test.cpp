/*
 * Unit tests for TQRCode. Each test uses a fresh component on a fake text painter with fixed 6 x
 * 10 glyph cells and a clipboard of its own, so comment drawing and clipboard traffic stay inside
 * the test. The component is driven only through its setters and read back through its getters,
 * Picture(), Metafile(), PBM() and Offsets(). Painting is checked dot by dot against
 * platform::qr::QrEncoder run on the same text and settings, and one fixture also has zbar read
 * the picture back. Most expected sizes follow from the rule (17 + 4 x Version + 8) x Pxmag.
 */
#include "backoffice/common/qr/qr_code.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "platform/image/text_painter_fake.h"
#include "platform/qr/qr_encoder.h"
#include "platform/qr/zbar_reader.h"
#include "platform/text/cp936.h"

namespace backoffice::common {
namespace {

using platform::image::Bitmap;
using platform::image::Clipboard;
using platform::image::FixedCellPainter;
using platform::image::kBlack;
using platform::image::kWhite;
using platform::text::GbkText;

// Wraps the bytes as they stand, with no conversion, so escapes and GBK sequences reach SetCode
// unchanged.
GbkText Gbk(const std::string& bytes) { return GbkText(bytes); }

class TQRCodeTest : public ::testing::Test {
 protected:
  // Every glyph takes a 6 x 10 dot cell, which makes the comment positions computable in
  // NumbersSeveralSymbolsInTheirComments.
  FixedCellPainter painter_{6, 10};
  Clipboard clipboard_;
  // Defaults are Version 1 and Pxmag 1, so one symbol is 29 dots a side.
  std::unique_ptr<TQRCode> qr_ =
      std::make_unique<TQRCode>(painter_, clipboard_);
};

TEST_F(TQRCodeTest, IgnoresWritesOutOfRange) {
  qr_->SetCode(Gbk("HELLO"));
  int repaints = 0;
  // Counts only the repaints from here on; the SetCode above has already repainted.
  qr_->SetOnPaintSymbol([&repaints](TQRCode&, bool) { ++repaints; });
  // Each value below lies just outside its range, so none may change a property or raise
  // OnPaintSymbol.
  qr_->SetEclevel(4);
  qr_->SetPxmag(0);
  qr_->SetPxmag(11);
  qr_->SetVersion(41);
  qr_->SetVersion(0);
  qr_->SetAngle(45);
  qr_->SetCount(0);
  qr_->SetCount(1025);
  qr_->SetColumn(0);
  qr_->SetEmode(4);
  qr_->SetEmode(-2);
  qr_->SetMasktype(8);
  qr_->SetMode(static_cast<TQRMode>(3));
  qr_->SetNumbering(static_cast<TNumbering>(4));
  qr_->SetSymbolPicture(static_cast<TPictures>(3));
  EXPECT_EQ(repaints, 0);
  EXPECT_EQ(qr_->Eclevel(), 0);
  EXPECT_EQ(qr_->Pxmag(), 1);
  EXPECT_EQ(qr_->Version(), 1);
  EXPECT_EQ(qr_->Angle(), 0);
  EXPECT_EQ(qr_->Count(), 1);
  EXPECT_EQ(qr_->Column(), 16);
  EXPECT_EQ(qr_->Emode(), -1);
  EXPECT_EQ(qr_->Masktype(), -1);
  EXPECT_EQ(qr_->Mode(), TQRMode::qrSingle);
  EXPECT_EQ(qr_->Numbering(), TNumbering::nbrIfVoid);

  // Each in-range write repaints once; at the top of both ranges a side is (17 + 160 + 8) x 10 =
  // 1850 dots and the quiet zone 4 x 10 = 40.
  qr_->SetPxmag(10);
  qr_->SetVersion(40);
  EXPECT_EQ(repaints, 2);
  EXPECT_EQ(qr_->SymbolWidth(), (177 + 8) * 10);
  EXPECT_EQ(qr_->QuietZone(), 40);
}

// Match and Transparent exclude each other, and the vector kinds need Match: picEMF is refused
// while Match is off, and turning Transparent on drops Match and falls back to picBMP.
TEST_F(TQRCodeTest, PictureKindFollowsMatchAndTransparent) {
  qr_->SetMatch(false);
  qr_->SetSymbolPicture(TPictures::picEMF);
  EXPECT_EQ(qr_->SymbolPicture(), TPictures::picBMP);
  qr_->SetMatch(true);
  qr_->SetSymbolPicture(TPictures::picWMF);
  EXPECT_EQ(qr_->SymbolPicture(), TPictures::picWMF);
  qr_->SetTransparent(true);
  EXPECT_FALSE(qr_->Match());
  EXPECT_EQ(qr_->SymbolPicture(), TPictures::picBMP);
  qr_->SetMatch(true);
  EXPECT_FALSE(qr_->Transparent());
}

TEST_F(TQRCodeTest, DecodesEscapes) {
  struct Case {
    std::string code;
    std::string data;  // the bytes encoded, seen as the first symbol's piece
    bool binary;
    bool binary_operation;  // after decoding
  };
  // Only the decoded length is compared with data; binary_operation shows whether the escapes were
  // kept or the whole Code fell back to literal.
  const Case cases[] = {
      {"a~~b", "a~b", false, true},  // two tildes: one tilde
      {"AB~41~", "ABA", false, true},
      {"~0D0A~", "\r\n", false, true},  // CR LF are not binary
      {"x~00a1~", std::string("x\0\xA1", 3), true, true},
      {"~4~", "~4~", false, false},    // odd digit count: literal
      {"~4G~", "~4G~", false, false},  // not hexadecimal
      {"a~41", "a~41", false, false},  // no closing tilde
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Escapes are switched back on for each case, since a malformed case before it turned them
    // off.
    qr_->SetBinaryOperation(true);
    qr_->SetCode(Gbk(c.code));
    EXPECT_EQ(qr_->Len(), static_cast<int>(c.data.size()));
    EXPECT_EQ(qr_->Binary(), c.binary);
    EXPECT_EQ(qr_->BinaryOperation(), c.binary_operation);
  }
  // Callers of receipts switch escapes off first: an address keeps its "~".
  qr_->SetBinaryOperation(false);
  qr_->SetCode(Gbk("https://e.example.com/~41~"));
  // With escapes off, the address's 26 characters are 26 data bytes.
  EXPECT_EQ(qr_->Len(), 26);
}

TEST_F(TQRCodeTest, DividesIntoPieces) {
  qr_->SetVersion(2);
  qr_->SetCode(Gbk("0123456789"));
  // A Count above one switches Mode from qrSingle to qrConnect.
  qr_->SetCount(3);
  EXPECT_EQ(qr_->Count(), 3);
  EXPECT_EQ(qr_->Mode(), TQRMode::qrConnect);
  EXPECT_EQ(std::vector<int>(qr_->Offsets().begin(), qr_->Offsets().end()),
            (std::vector<int>{0, 4, 8, 10}));
  int parity = 0;
  // Parity is the XOR of every data byte over the whole Code, not per piece.
  for (const char c : std::string("0123456789")) parity ^= c;
  EXPECT_EQ(qr_->Parity(), parity);
  EXPECT_TRUE(qr_->SymbolDisped());

  qr_->SetCode(Gbk("123456789"));
  // Nine bytes in four pieces: the last piece takes the three that are left.
  qr_->SetCount(4);
  EXPECT_EQ(std::vector<int>(qr_->Offsets().begin(), qr_->Offsets().end()),
            (std::vector<int>{0, 2, 4, 6, 9}));

  qr_->SetCode(Gbk("abc"));
  // Count is cut to the byte count, so three bytes give at most three pieces.
  qr_->SetCount(5);
  EXPECT_EQ(qr_->Count(), 3);

  qr_->SetCode(Gbk(std::string(100, 'x')));
  qr_->SetCount(20);
  EXPECT_EQ(qr_->Mode(), TQRMode::qrPlus);
  // Going back to qrSingle forces Count to 1.
  qr_->SetMode(TQRMode::qrSingle);
  EXPECT_EQ(qr_->Count(), 1);

  // A split never falls inside a GBK character: it moves to the lead byte.
  const std::string gbk = platform::text::ToGbk("a结账单").bytes();  // 7 bytes
  // Byte 0 is 'a' and the three characters take bytes 1-2, 3-4 and 5-6, so byte 4 is a trail byte
  // and the split moves back to 3.
  qr_->SetCode(Gbk(gbk));
  qr_->SetCount(
      2);  // nominal split at 4, the trail byte of the second character
  EXPECT_EQ(std::vector<int>(qr_->Offsets().begin(), qr_->Offsets().end()),
            (std::vector<int>{0, 3, 7}));
}

TEST_F(TQRCodeTest, PaintsTheEncodersModules) {
  qr_->SetPxmag(2);
  qr_->SetVersion(2);
  qr_->SetEclevel(1);
  qr_->SetCode(Gbk("HELLO 123"));
  ASSERT_TRUE(qr_->SymbolDisped());
  // Match is on by default, so the control takes the picture's size: 25 modules plus 8 of quiet
  // zone, each 2 dots, gives 66.
  EXPECT_EQ(qr_->Width(), (25 + 8) * 2);
  EXPECT_EQ(qr_->Height(), (25 + 8) * 2);
  const Bitmap& picture = qr_->Picture();
  ASSERT_EQ(picture.width(), 66);

  // A second encoder run with the same version and level gives the reference modules and the mask
  // that the automatic choice must match.
  auto encoder = std::make_unique<platform::qr::QrEncoder>();
  const std::string text = "HELLO 123";
  ASSERT_TRUE(encoder->Encode(
      {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
      {.version = 2, .level = 1}));
  EXPECT_EQ(qr_->MasktypeR(), encoder->mask_used());
  // EmodeR is the mode actually used; 2 is the 8-bit mode, although this text has only
  // alphanumeric characters.
  EXPECT_EQ(qr_->EmodeR(), 2);
  for (int y = 0; y < 66; ++y) {
    for (int x = 0; x < 66; ++x) {
      // Each module covers 2 x 2 dots and the first 4 modules of each side are quiet zone, so dot
      // (x, y) shows module (y / 2 - 4, x / 2 - 4); for example, dot (9, 8) is module (0, 0).
      const int r = y / 2 - 4, c = x / 2 - 4;
      const bool dark =
          r >= 0 && r < 25 && c >= 0 && c < 25 && encoder->IsDark(r, c);
      ASSERT_EQ(picture.pixel(x, y), dark ? kBlack : kWhite) << x << "," << y;
    }
  }
}

TEST_F(TQRCodeTest, QuarterTurnAndMirror) {
  qr_->SetCode(Gbk("TURN"));
  const Bitmap upright = qr_->Picture();
  // Three more dots on the left give a 32 x 29 picture, so the turn shows in the picture's size.
  qr_->SetSymbolLeft(3);  // a wider picture shows the turn in its size
  const Bitmap wide = qr_->Picture();
  ASSERT_EQ(wide.width(), 32);
  ASSERT_EQ(wide.height(), 29);
  // A quarter turn swaps the control's Width and Height as well as the picture's.
  qr_->SetAngle(90);
  EXPECT_EQ(qr_->Picture(), wide.Turned(90));
  EXPECT_EQ(qr_->Width(), 29);
  EXPECT_EQ(qr_->Height(), 32);
  qr_->SetAngle(0);
  qr_->SetSymbolLeft(0);
  // Mirroring is compared with the first, upright and unshifted picture.
  qr_->SetReverse(true);
  EXPECT_EQ(qr_->Picture(), upright.Mirrored());
}

TEST_F(TQRCodeTest, TextBitmap) {
  qr_->SetPxmag(2);
  qr_->SetCode(Gbk("PBM"));
  const std::vector<std::string>& pbm = qr_->PBM();
  const int w = (21 + 8) * 2;
  // Three header lines and two empty lines come first, then one line per dot row: (21 + 8) x 2 =
  // 58.
  ASSERT_EQ(pbm.size(), 3u + 2u + static_cast<std::size_t>(w));
  EXPECT_EQ(pbm[0], "P1");
  EXPECT_EQ(pbm[1], "Single Mode (Count = 1)");
  EXPECT_EQ(pbm[2], "58 58");
  EXPECT_EQ(pbm[3], "");
  EXPECT_EQ(pbm[4], "");
  std::string light;
  for (int i = 0; i < w; ++i) light += " 0";
  EXPECT_EQ(pbm[5], light);
  // Row 0 of the symbol: the finder's dark top edge, seven modules doubled.
  const std::string& row0 = pbm[5 + 8];
  // Each dot is a two-character token, so the first 16 characters hold the 8 quiet-zone dots and
  // the next 28 hold the 14 dots of the finder's 7 modules.
  EXPECT_EQ(row0.substr(0, 16), " 0 0 0 0 0 0 0 0");  // the quiet zone
  EXPECT_EQ(row0.substr(16, 28), " 1 1 1 1 1 1 1 1 1 1 1 1 1 1");
  EXPECT_EQ(pbm[5 + 8], pbm[5 + 9]);  // each module row twice
}

TEST_F(TQRCodeTest, TextTooLongForTheVersionShowsNoSymbol) {
  // In 8-bit mode, Version 1 at level M holds at most 14 bytes, so 15 letters fail and 14 fit.
  qr_->SetEclevel(1);
  qr_->SetCode(Gbk(std::string(15, 'a')));
  EXPECT_FALSE(qr_->SymbolDisped());
  qr_->SetCode(Gbk(std::string(14, 'a')));
  EXPECT_TRUE(qr_->SymbolDisped());
  // With ClearOption on, a text that does not fit also leaves the picture empty.
  qr_->SetClearOption(true);
  qr_->SetCode(Gbk(std::string(15, 'a')));
  EXPECT_FALSE(qr_->SymbolDisped());
  EXPECT_TRUE(qr_->Picture().empty());
}

TEST_F(TQRCodeTest, NumbersSeveralSymbolsInTheirComments) {
  // With 12 dots above and 12 below, each cell is 12 + 29 + 12 = 53 dots high.
  qr_->SetSymbolSpaceUp(12);
  qr_->SetSymbolSpaceDown(12);
  const platform::image::Font red{.size = 9, .color = 0xFF0000};
  // A red comment font tells the comment glyphs apart from the black modules.
  qr_->SetComFont(&red);
  // Both comments are empty and Numbering is nbrIfVoid by default, so each symbol gets its own
  // number as its comment.
  qr_->SetCode(Gbk("ABCDEFGH"));
  qr_->SetCount(2);
  ASSERT_TRUE(qr_->SymbolDisped());
  const Bitmap& picture = qr_->Picture();
  // Cells of 29 x 53 side by side; "1" and "2" in 6 x 10 cells at each
  // cell's top and bottom, their boxes one dot inside.
  ASSERT_EQ(picture.width(), 58);
  ASSERT_EQ(picture.height(), 53);
  for (const int left : {0, 29}) {
    EXPECT_EQ(picture.pixel(left + 1, 1), 0xFF0000u);
    EXPECT_EQ(picture.pixel(left + 0, 0), kWhite);  // the cell's background
    // The down comment's 10-dot cell starts at 12 + 29 + 2 = 43, so it ends at the picture's
    // bottom edge, 53.
    EXPECT_EQ(picture.pixel(left + 1, 12 + 29 + 2 + 1), 0xFF0000u);
    // Dot 7 lies past the 6-dot glyph cell, so it shows the background.
    EXPECT_EQ(picture.pixel(left + 7, 1), kWhite);
  }
  EXPECT_EQ(qr_->CommentUp(), "");  // the comments are restored after painting
}

TEST_F(TQRCodeTest, VectorPictureMatchesTheBitmap) {
  // A down comment with room below the symbol means the vector picture holds text as well as
  // modules.
  qr_->SetCommentDown("票");
  qr_->SetSymbolSpaceDown(10);
  qr_->SetCode(Gbk("VECTOR"));
  const Bitmap bitmap = qr_->Picture();
  qr_->SetSymbolPicture(TPictures::picEMF);
  ASSERT_NE(qr_->Metafile(), nullptr);
  EXPECT_TRUE(qr_->Picture().empty());
  // The vector picture is one dot larger each way, so only the bitmap's area is compared.
  EXPECT_EQ(qr_->Metafile()->width(), bitmap.width() + 1);
  EXPECT_EQ(qr_->Metafile()->height(), bitmap.height() + 1);
  // Rendering uses the test's painter, so its glyphs match those drawn into the bitmap.
  const Bitmap rendered = qr_->Metafile()->Render(painter_);
  for (int y = 0; y < bitmap.height(); ++y) {
    for (int x = 0; x < bitmap.width(); ++x)
      ASSERT_EQ(rendered.pixel(x, y), bitmap.pixel(x, y));
  }
  qr_->SetSymbolPicture(TPictures::picWMF);
  // Copying follows SymbolPicture: picWMF puts a metafile picture on the clipboard, and picBMP
  // puts the bitmap itself.
  qr_->CopyToClipboard();
  EXPECT_EQ(clipboard_.kind(), Clipboard::Kind::kMetafilePicture);
  qr_->SetSymbolPicture(TPictures::picBMP);
  qr_->CopyToClipboard();
  EXPECT_EQ(clipboard_.GetBitmap(), bitmap);
}

TEST_F(TQRCodeTest, ClipboardWatchTakesCopiedText) {
  // Text already on the clipboard before the watch starts is not taken.
  clipboard_.SetText("before");
  std::vector<bool> watches;
  qr_->SetOnChangeCode(
      [&watches](TQRCode&, bool watch) { watches.push_back(watch); });
  qr_->SetClipWatch(true);
  EXPECT_EQ(qr_->Code().bytes(), "");  // joining does not change Code
  // The watch converts the copied text to GBK for Code and raises OnChangeCode with watch true; a
  // typed SetCode raises it with false.
  clipboard_.SetText("扫码");
  EXPECT_EQ(qr_->Code(), platform::text::ToGbk("扫码"));
  EXPECT_EQ(watches, std::vector<bool>{true});
  qr_->SetCode(Gbk("typed"));
  EXPECT_EQ(watches, (std::vector<bool>{true, false}));
  qr_->SetClipWatch(false);
  // Once the watch is off, clipboard changes leave Code alone.
  clipboard_.SetText("after");
  EXPECT_EQ(qr_->Code().bytes(), "typed");
}

class TQRCodeZbarTest : public TQRCodeTest {
 protected:
  void SetUp() override {
    // One folder per process id keeps parallel runs from sharing zbar's files; TearDown removes
    // it.
    folder_ = std::filesystem::temp_directory_path() /
              ("qr-code-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

TEST_F(TQRCodeZbarTest, ReceiptSettingsReadBack) {
  // The "~x~" must survive: escapes are switched off, as receipt callers do, so the data equals
  // the address.
  const std::string address = "https://fp.example.com/i?c=0123&s=~x~";
  qr_->SetEclevel(1);
  qr_->SetPxmag(3);
  qr_->SetVersion(5);
  qr_->SetBinaryOperation(false);
  qr_->SetCode(platform::text::ToGbk(address));
  ASSERT_TRUE(qr_->SymbolDisped());
  const Bitmap& p = qr_->Picture();
  // Black dots count as dark, and zbar must return the address byte for byte.
  EXPECT_EQ(platform::qr::ReadQrWithZbar(
                p.width(), p.height(),
                [&p](int x, int y) { return p.pixel(x, y) == kBlack; }, folder_,
                "receipt"),
            address);
  // The turned picture must read back too, so turning keeps a valid symbol.
  qr_->SetAngle(270);
  const Bitmap& turned = qr_->Picture();
  EXPECT_EQ(
      platform::qr::ReadQrWithZbar(
          turned.width(), turned.height(),
          [&turned](int x, int y) { return turned.pixel(x, y) == kBlack; },
          folder_, "turned"),
      address);
}

}  // namespace
}  // namespace backoffice::common
