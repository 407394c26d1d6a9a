// The makers' reader libraries as the tests load them: the entry points of
// libmwrf32.so and libCrwicc.so over the simulated readers, each with one
// card in place (the RF reader on COM1, the IC reader on "COM1" with the
// reader key "1234"). Built twice, once per library.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/card/memory_card_sim.h"
#include "platform/card/mifare_card_sim.h"
#include "platform/lib/c_export.h"

namespace {

using platform::card::MemoryCard;
using platform::card::MifareCard;
using platform::card::SimulatedIcReader;
using platform::card::SimulatedRfReader;

// Every successful open returns this handle. The entry points ignore the handle they are given and
// all use the one shared reader.
constexpr std::int32_t kHandle = 7;

// Function-local statics build the reader and its card on the first call, once, even when several
// threads call. placed exists only to run the setup lambda that one time.
[[maybe_unused]] SimulatedRfReader& Rf() {
  static SimulatedRfReader reader(1);
  static const bool placed = [] {
    MifareCard card;
    card.serial = 0xCAFE;
    // Every sector takes the same key, so any sector authenticates after that key is loaded.
    for (auto& key : card.sector_keys) key = "FFFFFFFFFFFF";
    card.SetBlock(1, "SHOP01");
    card.SetBlock(4, "000123ZHANG");
    card.SetBlockHex(18, "00112233445566778899AABBCCDDEEFF");
    reader.PlaceCard(card);
    return true;
  }();
  (void)placed;
  return reader;
}

[[maybe_unused]] SimulatedIcReader& Ic() {
  static SimulatedIcReader reader("COM1", "1234");
  static const bool inserted = [] {
    MemoryCard card;
    // Text is padded with blanks to its length: "SHOP01" fills 6 of the 12 bytes at 120, and the
    // other 6 become blanks. All four fields lie inside the 256 bytes.
    card.SetText(120, 12, "SHOP01");
    card.SetText(138, 6, "000123");
    card.SetText(132, 6, "010203");
    card.SetText(163, 10, "      50.5");
    card.psc = {1, 2, 3};
    reader.InsertCard(card);
    return true;
  }();
  (void)inserted;
  return reader;
}

}  // namespace

extern "C" {

#ifdef QV_FIXTURE_RF
QV_EXPORT std::int32_t rf_init(std::int16_t port, std::int32_t baud) {
  // The library counts ports from 0 and the simulated reader from 1, so COM1 arrives as 0 and
  // becomes 1, matching Rf()'s port. Failure returns -1, below the 1 that callers treat as the
  // lowest valid handle.
  return Rf().Open(port + 1, baud) ? kHandle : -1;
}
QV_EXPORT std::int16_t rf_exit(std::int32_t) {
  Rf().Close();
  return 0;
}
QV_EXPORT std::int16_t rf_halt(std::int32_t) {
  Rf().Halt();
  return 0;
}
QV_EXPORT std::int16_t rf_reset(std::int32_t, std::uint16_t msec) {
  Rf().ResetField(msec);
  return 0;
}
QV_EXPORT std::int16_t rf_request(std::int32_t, std::uint8_t mode,
                                  std::uint16_t* card_type) {
  *card_type = 4;
  return Rf().Request(mode) ? 0 : 1;
}
QV_EXPORT std::int16_t rf_card(std::int32_t, std::uint8_t mode,
                               std::uint32_t* serial) {
  const auto found = Rf().SelectCard(mode);
  if (!found) return 1;
  *serial = *found;
  return 0;
}
QV_EXPORT std::int16_t rf_load_key_hex(std::int32_t, std::uint8_t mode,
                                       std::uint8_t sector, char* key) {
  return Rf().LoadKey(mode, sector, key) ? 0 : 1;
}
QV_EXPORT std::int16_t rf_authentication(std::int32_t, std::uint8_t mode,
                                         std::uint8_t sector) {
  return Rf().Authenticate(mode, sector) ? 0 : 1;
}
QV_EXPORT std::int16_t rf_read(std::int32_t, std::uint8_t block,
                               std::uint8_t* data) {
  const auto bytes = Rf().ReadBlock(block);
  if (!bytes) return 1;
  // Always copies 16 bytes, the size of every block.
  std::memcpy(data, bytes->data(), 16);
  return 0;
}
QV_EXPORT std::int16_t rf_read_hex(std::int32_t, std::uint8_t block,
                                   char* hex) {
  const auto text = Rf().ReadBlockHex(block);
  if (!text) return 1;
  // Copies 33 bytes: the 32 upper-case digits and the terminating null of c_str().
  std::memcpy(hex, text->c_str(), 33);
  return 0;
}
QV_EXPORT std::int16_t rf_write_hex(std::int32_t, std::uint8_t block,
                                    char* hex) {
  return Rf().WriteBlockHex(block, hex) ? 0 : 1;
}
QV_EXPORT std::int16_t rf_check_writehex(std::int32_t, std::uint32_t serial,
                                         std::uint8_t mode, std::uint8_t block,
                                         char* hex) {
  return Rf().CheckBlockHex(serial, mode, block, hex) ? 0 : 1;
}
QV_EXPORT std::int16_t rf_beep(std::int32_t, std::uint16_t length) {
  Rf().Beep(length);
  return 0;
}
#endif

#ifdef QV_FIXTURE_IC
QV_EXPORT std::int32_t CT_open(const char* port_name) {
  // Returns 0 on failure, the value the IC wrapper treats as no handle.
  return Ic().Open(port_name) ? kHandle : 0;
}
QV_EXPORT std::int32_t CT_close(std::int32_t) {
  Ic().Close();
  return 0;
}
QV_EXPORT std::int32_t ICC_present(std::int32_t) { return Ic().Present(); }
QV_EXPORT std::int32_t ICC_reset(std::int32_t, std::uint8_t*, std::uint8_t*) {
  return Ic().Reset();
}
QV_EXPORT std::int32_t ICC_send_key(std::int32_t, std::int32_t length,
                                    const char* key) {
  // The key is taken as exactly length bytes, so it needs no null terminator.
  return Ic().SendKey(std::string(key, static_cast<std::size_t>(length)));
}
QV_EXPORT std::int32_t ICC_read_bin_s(std::int32_t, std::int32_t offset,
                                      std::int32_t length,
                                      std::uint8_t* buffer) {
  std::string bytes;
  const int answer = Ic().ReadBin(offset, length, bytes);
  // After a refused read, bytes stays empty and nothing is copied; the status word is passed on in
  // every case.
  std::memcpy(buffer, bytes.data(), bytes.size());
  return answer;
}
QV_EXPORT std::int32_t ICC_write_bin_s(std::int32_t, std::int32_t offset,
                                       std::int32_t length,
                                       const std::uint8_t* data) {
  return Ic().WriteBin(offset, std::string(reinterpret_cast<const char*>(data),
                                           static_cast<std::size_t>(length)));
}
QV_EXPORT std::int32_t ICC_verify(std::int32_t, std::int32_t length,
                                  const std::uint8_t* psc) {
  // Only a 3-byte PSC reaches the reader. Any other length gets a status word of its own, not the
  // simulator's.
  if (length != 3) return 0x6A80;
  return Ic().Verify({psc[0], psc[1], psc[2]});
}
#endif

}  // extern "C"
