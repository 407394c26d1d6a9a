/*
 * Loads the card makers' reader libraries from a directory and binds their entry points by name.
 * It wraps them as RfReader and IcReader, whose calls forward to the library with the stored
 * device handle. RF results of 0 become true or a value, and IC status words are passed through
 * unchanged. LoadReader joins the steps: find and load the file, move it into a wrapper, bind all
 * entries, and refuse the reader if any entry is missing. The wrappers do not check is_open, so a
 * call before Open reaches the library with handle 0.
 */
#include "platform/card/vendor_readers.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/lib/shared_library.h"

namespace platform::card {
namespace {

// The entry points of the RF reader library: a device handle from rf_init
// (below 1 on failure), 0 for success from every other call.
using RfInit = std::int32_t (*)(std::int16_t port, std::int32_t baud);
using RfHandleCall = std::int16_t (*)(std::int32_t handle);
using RfReset = std::int16_t (*)(std::int32_t handle, std::uint16_t msec);
using RfRequest = std::int16_t (*)(std::int32_t handle, std::uint8_t mode,
                                   std::uint16_t* card_type);
using RfCard = std::int16_t (*)(std::int32_t handle, std::uint8_t mode,
                                std::uint32_t* serial);
using RfLoadKeyHex = std::int16_t (*)(std::int32_t handle, std::uint8_t mode,
                                      std::uint8_t sector, char* key);
using RfAuthentication = std::int16_t (*)(std::int32_t handle,
                                          std::uint8_t mode,
                                          std::uint8_t sector);
using RfRead = std::int16_t (*)(std::int32_t handle, std::uint8_t block,
                                std::uint8_t* data);
using RfReadHex = std::int16_t (*)(std::int32_t handle, std::uint8_t block,
                                   char* hex);
using RfWriteHex = std::int16_t (*)(std::int32_t handle, std::uint8_t block,
                                    char* hex);
using RfCheckWriteHex = std::int16_t (*)(std::int32_t handle,
                                         std::uint32_t serial,
                                         std::uint8_t mode, std::uint8_t block,
                                         char* hex);
using RfBeep = std::int16_t (*)(std::int32_t handle, std::uint16_t length);

// The entry points of the IC reader library: a device handle from CT_open
// (0 on failure), status words from the ICC calls (0x9000 success).
using CtOpen = std::int32_t (*)(const char* port_name);
using CtClose = std::int32_t (*)(std::int32_t handle);
using IccPresent = std::int32_t (*)(std::int32_t handle);
using IccReset = std::int32_t (*)(std::int32_t handle, std::uint8_t* atr,
                                  std::uint8_t* buffer);
using IccSendKey = std::int32_t (*)(std::int32_t handle, std::int32_t length,
                                    const char* key);
using IccReadBin = std::int32_t (*)(std::int32_t handle, std::int32_t offset,
                                    std::int32_t length, std::uint8_t* buffer);
using IccWriteBin = std::int32_t (*)(std::int32_t handle, std::int32_t offset,
                                     std::int32_t length,
                                     const std::uint8_t* data);
using IccVerify = std::int32_t (*)(std::int32_t handle, std::int32_t length,
                                   const std::uint8_t* psc);

// Looks up every entry into `entries`; the name of the first one missing.
template <typename Fn>
bool Find(const lib::SharedLibrary& library, const char* name, Fn& entry,
          std::string& missing) {
  // Records only the first missing name but still assigns entry (nullptr when absent), so Bind
  // keeps looking up the rest.
  entry = library.FindFunction<Fn>(name);
  if (entry == nullptr && missing.empty()) missing = name;
  return entry != nullptr;
}

// Finds the file under dir first and passes its failure reason on unchanged, then loads it.
core::Result<lib::SharedLibrary> LoadLibrary(const std::filesystem::path& dir,
                                             const char* file_name) {
  core::Result<std::filesystem::path> file =
      lib::FindLibraryFile(dir, file_name);
  if (!file) return core::Failure{file.reason()};
  return lib::SharedLibrary::Load(*file);
}

class LibraryRfReader final : public RfReader {
 public:
  explicit LibraryRfReader(lib::SharedLibrary library)
      : library_(std::move(library)) {}

  // Looks up all thirteen entry points in turn. Returns the first missing name, or an empty string
  // when all were found. LoadReader accepts the reader only when the result is empty.
  std::string Bind() {
    std::string missing;
    Find(library_, "rf_init", init_, missing);
    Find(library_, "rf_exit", exit_, missing);
    Find(library_, "rf_halt", halt_, missing);
    Find(library_, "rf_reset", reset_, missing);
    Find(library_, "rf_request", request_, missing);
    Find(library_, "rf_card", card_, missing);
    Find(library_, "rf_load_key_hex", load_key_, missing);
    Find(library_, "rf_authentication", authentication_, missing);
    Find(library_, "rf_read", read_, missing);
    Find(library_, "rf_read_hex", read_hex_, missing);
    Find(library_, "rf_write_hex", write_hex_, missing);
    Find(library_, "rf_check_writehex", check_write_hex_, missing);
    Find(library_, "rf_beep", beep_, missing);
    return missing;
  }

  // A reader that was never opened has handle_ 0, so Close makes no library call. A reader refused
  // by LoadReader with null entries is therefore destroyed without calling through them. The
  // destructor body runs before library_ is released.
  ~LibraryRfReader() override { Close(); }

  bool Open(int port, int baud) override {
    // The library counts serial ports from 0, so COM1 (port 1) is passed as 0. A handle below 1
    // means no reader answered, and handle_ keeps its old value.
    const std::int32_t handle = init_(static_cast<std::int16_t>(port - 1),
                                      static_cast<std::int32_t>(baud));
    if (handle < 1) return false;
    handle_ = handle;
    return true;
  }
  bool is_open() const override { return handle_ > 0; }
  // exit_ is called only for a valid handle. handle_ is reset to 0 in every case, so a second
  // Close does nothing.
  void Close() override {
    if (handle_ > 0) exit_(handle_);
    handle_ = 0;
  }
  void Halt() override { halt_(handle_); }
  void ResetField(int msec) override {
    reset_(handle_, static_cast<std::uint16_t>(msec));
  }
  bool Request(int mode) override {
    std::uint16_t card_type = 0;
    // The reported card type is discarded; only a 0 return means a card answered.
    return request_(handle_, static_cast<std::uint8_t>(mode), &card_type) == 0;
  }
  std::optional<std::uint32_t> SelectCard(int mode) override {
    std::uint32_t serial = 0;
    if (card_(handle_, static_cast<std::uint8_t>(mode), &serial) != 0) {
      return std::nullopt;
    }
    return serial;
  }
  bool LoadKey(int mode, int sector, const std::string& key_hex) override {
    // Copied because the entry point takes a non-const char pointer; WriteBlockHex and
    // CheckBlockHex copy for the same reason.
    std::string key = key_hex;
    return load_key_(handle_, static_cast<std::uint8_t>(mode),
                     static_cast<std::uint8_t>(sector), key.data()) == 0;
  }
  bool Authenticate(int mode, int sector) override {
    return authentication_(handle_, static_cast<std::uint8_t>(mode),
                           static_cast<std::uint8_t>(sector)) == 0;
  }
  std::optional<std::string> ReadBlock(int block) override {
    // Returned as a full 16-byte string, including any zero bytes.
    std::uint8_t data[16] = {};
    if (read_(handle_, static_cast<std::uint8_t>(block), data) != 0) {
      return std::nullopt;
    }
    return std::string(data, data + 16);
  }
  std::optional<std::string> ReadBlockHex(int block) override {
    // One byte beyond the 32 digits leaves room for a terminator; only the 32 digits are returned.
    char hex[33] = {};
    if (read_hex_(handle_, static_cast<std::uint8_t>(block), hex) != 0) {
      return std::nullopt;
    }
    return std::string(hex, 32);
  }
  bool WriteBlockHex(int block, const std::string& hex) override {
    std::string text = hex;
    return write_hex_(handle_, static_cast<std::uint8_t>(block), text.data()) ==
           0;
  }
  bool CheckBlockHex(std::uint32_t serial, int mode, int block,
                     const std::string& hex) override {
    std::string text = hex;
    return check_write_hex_(handle_, serial, static_cast<std::uint8_t>(mode),
                            static_cast<std::uint8_t>(block), text.data()) == 0;
  }
  void Beep(int length) override {
    beep_(handle_, static_cast<std::uint16_t>(length));
  }

 private:
  // Owns the loaded library for as long as the reader exists, so the entry pointers below stay
  // usable until destruction.
  lib::SharedLibrary library_;
  // A value above 0 while open, 0 when closed.
  std::int32_t handle_ = 0;
  RfInit init_ = nullptr;
  RfHandleCall exit_ = nullptr;
  RfHandleCall halt_ = nullptr;
  RfReset reset_ = nullptr;
  RfRequest request_ = nullptr;
  RfCard card_ = nullptr;
  RfLoadKeyHex load_key_ = nullptr;
  RfAuthentication authentication_ = nullptr;
  RfRead read_ = nullptr;
  RfReadHex read_hex_ = nullptr;
  RfWriteHex write_hex_ = nullptr;
  RfCheckWriteHex check_write_hex_ = nullptr;
  RfBeep beep_ = nullptr;
};

class LibraryIcReader final : public IcReader {
 public:
  explicit LibraryIcReader(lib::SharedLibrary library)
      : library_(std::move(library)) {}

  std::string Bind() {
    std::string missing;
    Find(library_, "CT_open", open_, missing);
    Find(library_, "CT_close", close_, missing);
    Find(library_, "ICC_present", present_, missing);
    Find(library_, "ICC_reset", reset_, missing);
    Find(library_, "ICC_send_key", send_key_, missing);
    Find(library_, "ICC_read_bin_s", read_, missing);
    Find(library_, "ICC_write_bin_s", write_, missing);
    Find(library_, "ICC_verify", verify_, missing);
    return missing;
  }

  ~LibraryIcReader() override { Close(); }

  bool Open(const std::string& port_name) override {
    // CT_open returns 0 on failure, so handle_ becomes 0 and is_open() is false.
    handle_ = open_(port_name.c_str());
    return handle_ != 0;
  }
  bool is_open() const override { return handle_ != 0; }
  void Close() override {
    if (handle_ != 0) close_(handle_);
    handle_ = 0;
  }
  int Present() override { return present_(handle_); }
  int Reset() override {
    // The library fills these buffers and they are discarded; only the status word is returned.
    std::uint8_t atr[6] = {};
    std::uint8_t buffer[100] = {};
    return reset_(handle_, atr, buffer);
  }
  int SendKey(const std::string& key) override {
    return send_key_(handle_, static_cast<std::int32_t>(key.size()),
                     key.c_str());
  }
  int ReadBin(int offset, int length, std::string& bytes) override {
    // A length outside 0 to 256 is refused without a library call and returns 0, which is not the
    // success status. The 257-byte buffer holds a full 256-byte read with one byte to spare.
    if (length < 0 || length > 256) return 0;
    std::uint8_t buffer[257] = {};
    const int answer = read_(handle_, offset, length, buffer);
    if (answer == kIcStatusOk) {
      // bytes changes only on success, so after a failure the caller keeps its old contents.
      bytes.assign(buffer, buffer + length);
    }
    return answer;
  }
  int WriteBin(int offset, const std::string& bytes) override {
    return write_(handle_, offset, static_cast<std::int32_t>(bytes.size()),
                  reinterpret_cast<const std::uint8_t*>(bytes.data()));
  }
  int Verify(const std::array<std::uint8_t, 3>& psc) override {
    // The length passed is always 3, the size of the PSC.
    return verify_(handle_, static_cast<std::int32_t>(psc.size()), psc.data());
  }

 private:
  lib::SharedLibrary library_;
  std::int32_t handle_ = 0;
  CtOpen open_ = nullptr;
  CtClose close_ = nullptr;
  IccPresent present_ = nullptr;
  IccReset reset_ = nullptr;
  IccSendKey send_key_ = nullptr;
  IccReadBin read_ = nullptr;
  IccWriteBin write_ = nullptr;
  IccVerify verify_ = nullptr;
};

// Loads file_name from dir, binds the wrapper's entry points and returns it through its interface.
// A missing entry gives a failure such as "mwrf32.dll has no entry rf_beep". The partly bound
// reader is then destroyed without any library call, since it was never opened.
template <typename Reader, typename Interface>
core::Result<std::unique_ptr<Interface>> LoadReader(
    const std::filesystem::path& dir, const char* file_name) {
  core::Result<lib::SharedLibrary> library = LoadLibrary(dir, file_name);
  if (!library) return core::Failure{library.reason()};
  // The library moves into the reader, which owns it from here on.
  auto reader = std::make_unique<Reader>(std::move(library).value());
  if (const std::string missing = reader->Bind(); !missing.empty()) {
    return core::Failure{std::string(file_name) + " has no entry " + missing};
  }
  return std::unique_ptr<Interface>(std::move(reader));
}

}  // namespace

core::Result<std::unique_ptr<RfReader>> LoadRfReaderLibrary(
    const std::filesystem::path& dir) {
  // Each call loads the library again and returns a new, unopened reader.
  return LoadReader<LibraryRfReader, RfReader>(dir, "mwrf32.dll");
}

core::Result<std::unique_ptr<IcReader>> LoadIcReaderLibrary(
    const std::filesystem::path& dir) {
  return LoadReader<LibraryIcReader, IcReader>(dir, "Crwicc.dll");
}

}  // namespace platform::card
