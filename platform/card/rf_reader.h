// RfReader: the calls of a contactless (Mifare) card reader on a serial port,
// as the reader library offers them. Blocks are 16 bytes; the hexadecimal
// forms are 32 digits. One operation thread uses a reader at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::card {

class RfReader {
 public:
  virtual ~RfReader() = default;

  // Opens the reader on serial port `port` (1 = COM1) at `baud`; false when
  // no reader answers there.
  virtual bool Open(int port, int baud) = 0;
  virtual bool is_open() const = 0;
  // Closes the reader; nothing when it is not open.
  virtual void Close() = 0;
  // Halts the card in the field.
  virtual void Halt() = 0;
  // Resets the RF field for `msec` milliseconds.
  virtual void ResetField(int msec) = 0;
  // True when a card answers in the field.
  virtual bool Request(int mode) = 0;
  // Selects the card in the field: its serial number, nullopt when none.
  virtual std::optional<std::uint32_t> SelectCard(int mode) = 0;
  // Loads the key `key_hex` (hexadecimal digits) of `sector` into the reader.
  virtual bool LoadKey(int mode, int sector, const std::string& key_hex) = 0;
  // Authenticates `sector` of the selected card with the loaded key.
  virtual bool Authenticate(int mode, int sector) = 0;
  // The 16 bytes of `block`, nullopt when it cannot be read.
  virtual std::optional<std::string> ReadBlock(int block) = 0;
  // `block` as 32 hexadecimal digits, nullopt when it cannot be read.
  virtual std::optional<std::string> ReadBlockHex(int block) = 0;
  // Writes 32 hexadecimal digits into `block`.
  virtual bool WriteBlockHex(int block, const std::string& hex) = 0;
  // True when `block` of the card `serial` holds `hex`.
  virtual bool CheckBlockHex(std::uint32_t serial, int mode, int block,
                             const std::string& hex) = 0;
  // Sounds the buzzer; `length` as the reader defines it.
  virtual void Beep(int length) = 0;
};

}  // namespace platform::card
