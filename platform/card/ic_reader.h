// IcReader: the calls of a contact IC memory card reader on a serial port, as
// the reader library offers them. The card memory is bytes; every call but
// Open answers with the reader's status word (0x9000 success). One operation
// thread uses a reader at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace platform::card {

inline constexpr int kIcStatusOk = 0x9000;
// The answers of Present that mean no usable card.
inline constexpr int kIcCardWrongWay = 0x90FE;
inline constexpr int kIcNoCard = 0x90FF;

class IcReader {
 public:
  virtual ~IcReader() = default;

  // Opens the reader on `port_name` ("COM1"); false when none answers.
  virtual bool Open(const std::string& port_name) = 0;
  virtual bool is_open() const = 0;
  // Closes the reader; nothing when it is not open.
  virtual void Close() = 0;
  // Whether a card is in the slot: kIcCardWrongWay, kIcNoCard, or any other
  // value for a card present.
  virtual int Present() = 0;
  // Resets the card (answer to reset).
  virtual int Reset() = 0;
  // Sends the reader key before a read or a write.
  virtual int SendKey(const std::string& key) = 0;
  // Reads `length` bytes at `offset` into `bytes`.
  virtual int ReadBin(int offset, int length, std::string& bytes) = 0;
  // Writes `bytes` at `offset`.
  virtual int WriteBin(int offset, const std::string& bytes) = 0;
  // Presents the 3-byte security code; kIcStatusOk when accepted.
  virtual int Verify(const std::array<std::uint8_t, 3>& psc) = 0;
};

}  // namespace platform::card
