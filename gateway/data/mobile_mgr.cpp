#include "gateway/data/mobile_mgr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <compare>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <pugixml.hpp>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "gateway/data/recent_sendings.h"
#include "gateway/data/year_month_internal.h"
#include "platform/core/error.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/files/file_lock.h"
#include "platform/secret/secret_box.h"
#include "platform/text/base64.h"
#include "platform/text/number_text.h"
#include "platform/text/utf16.h"
#include "platform/text/utf8_prefix.h"

namespace gateway::data {

namespace secret = platform::secret;
using platform::core::IoError;
using platform::text::StrToIntDefault;

struct TMobileMgr::Document {
  pugi::xml_document xml;
};

namespace {

constexpr int kPasswordField = 3;  // 0-based comma field of Name
constexpr std::size_t kMaxFieldChars = 255;
// The order-number journal: a file of this size made of zero bytes when it
// is started, whose records overwrite the zeros in turn; it is folded into
// the list file when the next record does not fit. Overwriting blocks that
// are already on disk makes a record's sync a data write only, where an
// append also has the file system commit the new size.
constexpr off_t kMaxJournalBytes = 256 << 10;

// One journal record: a device's order state after an order, as
// "uid<TAB>DishCount<TAB>Date<TAB>Missing<TAB>SentAdded<TAB>GateAdded<TAB>
// GateCount<TAB>+<LF>": the sendings the device was given since its record
// before, not all it keeps, so that a record is of the size of its request
// (values hold no tab or line end: uids and dates are checked names,
// Missing is digits and commas, the sendings digits, letters and marks).
// The records of an older version: four fields (no sendings), or seven with
// the sendings whole. Two kinds begin with an empty field, which older
// versions skip: a device's binding, "<TAB>bind<TAB>uid<TAB>place<TAB>
// waiter<TAB>openuid<LF>", and a password a login had refused, "<TAB>guard
// <TAB>allowance<TAB>milliseconds<TAB>uid<TAB>address<TAB>place<LF>".
struct JournalRecord {
  enum class Kind { kCounts, kBinding, kLoginCheck };
  Kind kind = Kind::kCounts;
  std::string uid;
  std::int32_t dish_count = 0;
  std::string date;
  std::string missing;
  std::string sent;
  std::string gate_sent;
  std::int32_t gate_count = 0;
  bool added = false;  // sent, gate_sent: what was added (ReplaySendings)
  std::string place, waiter, open_uid;  // kBinding
  LoginCheck check;                     // kLoginCheck
};

constexpr std::string_view kBindingRecord = "bind";
constexpr std::string_view kLoginCheckRecord = "guard";

// A journal's first line names it: "journal<TAB>id<LF>", a random id. The
// list file written with a journal's records in it names that journal in
// attribute FoldedJournal of its data element, so that a journal a crash
// left after that write is not applied a second time (a retire mark would
// retire the sendings given after it). Older journals have no name and are
// always applied; older versions skip the line (it is no record).
constexpr std::string_view kJournalNameField = "journal\t";
constexpr const char* kFoldedJournal = "FoldedJournal";

// The name in the first line of journal text `text`; empty without one.
std::string JournalName(std::string_view text) {
  if (!text.starts_with(kJournalNameField)) return {};
  text.remove_prefix(kJournalNameField.size());
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return {};  // cut short: no name
  return std::string(text.substr(0, end));
}

std::string NewJournalName() {
  std::random_device random;
  const std::uint64_t value =
      (static_cast<std::uint64_t>(random()) << 32) ^ random();
  char text[17];
  std::snprintf(text, sizeof text, "%016llx",
                static_cast<unsigned long long>(value));
  return text;
}

bool JournalSafe(std::string_view value) {
  return value.find_first_of(std::string_view("\t\r\n\0", 4)) ==
         std::string_view::npos;
}

// The whole records of `text`, which end at its first zero byte; a last line
// cut short by a crash is left out.
std::vector<JournalRecord> ParseJournal(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::vector<JournalRecord> records;
  std::size_t begin = 0;
  for (std::size_t end = text.find('\n'); end != std::string_view::npos;
       begin = end + 1, end = text.find('\n', begin)) {
    const std::string_view line = text.substr(begin, end - begin);
    std::vector<std::string_view> fields;
    std::size_t from = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string_view::npos;
         from = tab + 1, tab = line.find('\t', from)) {
      fields.push_back(line.substr(from, tab - from));
    }
    fields.push_back(line.substr(from));
    if (fields.size() >= 2 && fields[0].empty()) {
      JournalRecord record;
      if (fields[1] == kBindingRecord && fields.size() == 6 &&
          !fields[2].empty()) {
        record.kind = JournalRecord::Kind::kBinding;
        record.uid = std::string(fields[2]);
        record.place = std::string(fields[3]);
        record.waiter = std::string(fields[4]);
        record.open_uid = std::string(fields[5]);
        records.push_back(std::move(record));
      } else if (fields[1] == kLoginCheckRecord && fields.size() == 7) {
        record.kind = JournalRecord::Kind::kLoginCheck;
        record.check.allowance = std::string(fields[2]);
        record.check.at_ms = platform::text::DigitsValue(fields[3]).value_or(0);
        record.check.uid = std::string(fields[4]);
        record.check.address = std::string(fields[5]);
        record.check.place = std::string(fields[6]);
        records.push_back(std::move(record));
      }
      continue;
    }
    if ((fields.size() != 4 && fields.size() != 7 &&
         (fields.size() != 8 || fields[7] != "+")) ||
        fields[0].empty()) {
      continue;
    }
    JournalRecord record;
    record.uid = std::string(fields[0]);
    record.dish_count = StrToIntDefault(fields[1], 1);
    record.date = std::string(fields[2]);
    record.missing = std::string(fields[3]);
    if (fields.size() >= 7) {
      record.sent = std::string(fields[4]);
      record.gate_sent = std::string(fields[5]);
      record.gate_count = StrToIntDefault(fields[6], 0);
      record.added = fields.size() == 8;
    }
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace

// The journal's open file, shared with the syncs taken of it: a sync that
// runs without the registry's lock never meets a closed (or reused)
// descriptor.
struct TMobileMgr::JournalSync::File {
  int fd = -1;
  std::string path;
  std::function<int(int)> sync_call;      // fdatasync unless a test's
  std::atomic<std::uint64_t> written{0};  // records written so far
  std::mutex mutex;                       // one sync at a time
  std::atomic<std::uint64_t> synced{0};   // records durable, set under mutex
  // A failed sync is final for the file: the kernel may mark the pages it
  // could not write clean, so a second call on the descriptor reports
  // success with the records still not on disk. Every sync of a record not
  // durable before the failure reports it again, and no record is written
  // to the file after it (the list is written whole instead).
  std::atomic<bool> failed{false};
  std::string failure;  // the error, set under mutex

  ~File() {
    if (fd >= 0) ::close(fd);
  }

  void SyncThrough(std::uint64_t through) {
    // A record made durable already never waits for a sync of later ones.
    if (synced.load() >= through) return;
    const std::lock_guard lock(mutex);
    if (synced.load() >= through) return;  // another sync took it along
    if (failed.load()) throw IoError(failure);
    // Every record counted here is written: its bytes go with this sync.
    const std::uint64_t all = written.load();
    if ((sync_call ? sync_call(fd) : ::fdatasync(fd)) != 0) {
      failure = "cannot sync " + path + ": " + std::strerror(errno);
      failed.store(true);
      throw IoError(failure);
    }
    synced.store(all);
  }
};

void TMobileMgr::JournalSync::Sync() const {
  if (file_ && through_ > 0) file_->SyncThrough(through_);
}

// The journal stays open between orders while its name still leads to it
// (a full write of the list, here or in another program, removes the name);
// an order then costs one write and one sync, shared with the orders written
// meanwhile.
struct TMobileMgr::Journal {
  std::string path;
  std::shared_ptr<JournalSync::File> file;  // null while closed
  std::function<int(int)> sync_call;        // for the files it opens
  off_t used = 0;                           // where the next record goes

  Journal() = default;
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  ~Journal() { Close(); }

  // Records not synced yet are synced first.
  void Close() {
    if (file) {
      try {
        file->SyncThrough(file->written.load());
      } catch (const IoError&) {
        // The failure stays with the file: the syncs taken of its records
        // report it to their replies.
      }
    }
    file.reset();
  }

  // Appends `record`, which a JournalSync makes durable before the order is
  // answered; the number of the record in its file. Nullopt (nothing
  // written) when it does not fit, or when a sync of the file failed: the
  // journal is to be folded into the list then (a full, synced write, after
  // which records go to a new file). Called within the list's FileScope, so
  // no other program removes the name meanwhile. `folded`: the journal the
  // list file as last read or written holds; a file of that name is begun
  // anew.
  std::optional<std::uint64_t> Append(const std::string& name,
                                      const std::string& record,
                                      const std::string& folded) {
    if (file && (name != path || Unlinked())) Close();
    if (!file) Open(name, folded);
    if (file->failed.load() ||
        used + static_cast<off_t>(record.size()) > kMaxJournalBytes) {
      return std::nullopt;
    }
    WriteAt(record, used);
    used += static_cast<off_t>(record.size());
    return file->written.fetch_add(1) + 1;
  }

 private:
  // The open file has lost its name (folded away and removed): the name,
  // when it is there, is another journal.
  bool Unlinked() {
    struct stat opened {};
    if (::fstat(file->fd, &opened) != 0) Fail("cannot look at ");
    return opened.st_nlink == 0;
  }

  [[noreturn]] void Fail(const char* what) {
    const int error = errno;
    file.reset();
    throw IoError(what + path + ": " + std::strerror(error));
  }

  void WriteAt(std::string_view bytes, off_t at) {
    while (!bytes.empty()) {
      const ssize_t wrote = ::pwrite(file->fd, bytes.data(), bytes.size(), at);
      if (wrote < 0) {
        if (errno == EINTR) continue;
        Fail("cannot write ");
      }
      bytes.remove_prefix(static_cast<std::size_t>(wrote));
      at += wrote;
    }
  }

  // A new journal is named in its first line, filled with zeros and synced
  // with its folder; an existing one (made before a restart, or by an older
  // version that appended) goes on after its last record, grown to full size
  // first, unless the list holds it already.
  void Open(const std::string& name, const std::string& folded) {
    path = name;
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const bool created = fd >= 0;
    if (!created) fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) Fail("cannot open ");
    file = std::make_shared<JournalSync::File>();
    file->fd = fd;
    file->path = name;
    file->sync_call = sync_call;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) Fail("cannot open ");
    used = 0;
    if (!created) {
      std::string bytes(static_cast<std::size_t>(opened.st_size), '\0');
      const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
      if (got < 0) Fail("cannot read ");
      bytes.resize(static_cast<std::size_t>(got));
      used = static_cast<off_t>(std::min(bytes.find('\0'), bytes.size()));
      // Left by a crash after the list was written with its records: they
      // are in the list, so the file starts again.
      const std::string held = JournalName(bytes);
      if (!held.empty() && held == folded) {
        if (::ftruncate(fd, 0) != 0) Fail("cannot empty ");
        opened.st_size = 0;
        used = 0;
      }
    }
    if (used == 0) {
      const std::string first =
          std::string(kJournalNameField) + NewJournalName() + "\n";
      WriteAt(first, 0);
      used = static_cast<off_t>(first.size());
      opened.st_size = std::max<off_t>(opened.st_size, used);
    }
    if (opened.st_size < kMaxJournalBytes) {
      WriteAt(std::string(
                  static_cast<std::size_t>(kMaxJournalBytes - opened.st_size),
                  '\0'),
              opened.st_size);
      if (::fsync(fd) != 0) Fail("cannot sync ");
    }
    if (created) {
      const std::string folder =
          std::filesystem::path(name).parent_path().string();
      const int dir = ::open(folder.empty() ? "." : folder.c_str(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
      }
    }
  }
};

namespace {

// At most `limit` UTF-8 characters of `text`.
std::string LimitChars(std::string_view text, std::size_t limit) {
  return std::string(platform::text::Utf8Prefix(text, limit));
}

// Byte range [begin, end) of comma field `field` (0-based) of `name`; false
// when the name has fewer commas than the field needs.
bool FieldRange(std::string_view name, int field, std::size_t& begin,
                std::size_t& end) {
  begin = 0;
  for (int i = 0; i < field; ++i) {
    const std::size_t comma = name.find(',', begin);
    if (comma == std::string_view::npos) return false;
    begin = comma + 1;
  }
  end = name.find(',', begin);
  if (end == std::string_view::npos) end = name.size();
  return true;
}

std::string Field(std::string_view name, int field) {
  std::size_t begin = 0, end = 0;
  if (!FieldRange(name, field, begin, end)) return "";
  if (field == 0) return std::string(name.substr(0, end));
  // The last field runs to the end of the name, commas and all.
  if (field == 4) return LimitChars(name.substr(begin), kMaxFieldChars);
  return LimitChars(name.substr(begin, end - begin), kMaxFieldChars);
}

// `name` with comma field `field` replaced by `value`; unchanged when the name
// has no such field.
std::string WithField(std::string_view name, int field,
                      std::string_view value) {
  std::size_t begin = 0, end = 0;
  if (!FieldRange(name, field, begin, end)) return std::string(name);
  std::string out(name.substr(0, begin));
  out += value;
  out += name.substr(end);
  return out;
}

bool HasField(std::string_view name, int field) {
  std::size_t begin = 0, end = 0;
  return FieldRange(name, field, begin, end);
}

// The handset of the back-end that terminal number `terminal` names: the
// whole number the back-end reads in it, or the text itself when it is no
// number. Two terminal numbers are one handset when theirs are equal. A view
// of `terminal`, compared without building a text: every handheld request
// makes the comparison with the devices before its own.
struct HandSetOfTerminal {
  std::optional<int> number;
  std::string_view text;  // empty when `number` holds
  auto operator<=>(const HandSetOfTerminal&) const = default;
};

HandSetOfTerminal HandSetOf(std::string_view terminal) {
  if (const std::optional<int> number =
          platform::text::StrToIntOptional(terminal)) {
    return {number, {}};
  }
  return {std::nullopt, terminal};
}

// The terminal number of a device, the first field of its `name`.
std::string_view TerminalOf(std::string_view name) {
  return name.substr(0, name.find(','));
}

// The handset number a device's `name` names, as the record of the numbers
// keeps it: its whole number, or the text.
std::string HandSetKey(std::string_view name) {
  const HandSetOfTerminal hand_set = HandSetOf(TerminalOf(name));
  return hand_set.number ? std::to_string(*hand_set.number)
                         : std::string(hand_set.text);
}

void SetAttribute(pugi::xml_node node, const char* name,
                  const std::string& value) {
  pugi::xml_attribute attribute = node.attribute(name);
  if (!attribute) attribute = node.append_attribute(name);
  attribute.set_value(value.c_str());
}

// The element's text becomes `text` (no text node when empty).
void SetText(pugi::xml_node node, const std::string& text) {
  for (pugi::xml_node child = node.first_child(); child;) {
    const pugi::xml_node next = child.next_sibling();
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      node.remove_child(child);
    }
    child = next;
  }
  if (!text.empty())
    node.append_child(pugi::node_pcdata).set_value(text.c_str());
}

void NewDocument(pugi::xml_document& xml) {
  xml.reset();
  pugi::xml_node declaration = xml.append_child(pugi::node_declaration);
  declaration.append_attribute("version").set_value("1.0");
  declaration.append_attribute("encoding").set_value("GBK");
  xml.append_child("vorlink").append_child("data");
}

// The file's declaration always names the encoding "GBK", as the gateway's
// readers expect, though the bytes on disk are UTF-16LE.
void NameGbkInDeclaration(pugi::xml_document& xml) {
  pugi::xml_node declaration = xml.first_child();
  if (declaration.type() != pugi::node_declaration) {
    declaration = xml.prepend_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
  }
  SetAttribute(declaration, "encoding", "GBK");
}

pugi::xml_node DataNode(pugi::xml_document& xml) {
  return xml.child("vorlink").child("data");
}

// The registry file's bytes as UTF-8 document text: UTF-16LE code units, from
// the second byte when the first is 0, from the third when it is 0xFF.
std::string FileText(std::string_view bytes) {
  if (!bytes.empty() && bytes[0] == '\0') {
    bytes.remove_prefix(1);
  } else if (!bytes.empty() && static_cast<unsigned char>(bytes[0]) == 0xFF) {
    bytes.remove_prefix(std::min<std::size_t>(2, bytes.size()));
  }
  return platform::text::Utf16LeToUtf8(bytes);
}

// The element beside "data" that keeps the passwords logins had refused
// lately, and the one that keeps the rows of devices no longer registered
// (readers of the rows never look there).
constexpr const char* kLoginsElement = "logins";
constexpr const char* kRemovedElement = "removed";

// The binding attributes of a row.
void ReadBinding(pugi::xml_node row, Mobile& device) {
  device.LoginPlace = row.attribute("LoginPlace").value();
  device.LoginWaiter = row.attribute("LoginWaiter").value();
  device.LoginOpenUid = row.attribute("LoginOpenUid").value();
}

LoginCheck ReadLoginCheck(pugi::xml_node entry) {
  LoginCheck check;
  check.allowance = entry.attribute("allowance").value();
  check.at_ms =
      platform::text::DigitsValue(entry.attribute("at").value()).value_or(0);
  check.uid = entry.attribute("uid").value();
  check.address = entry.attribute("address").value();
  check.place = entry.attribute("place").value();
  return check;
}

std::int64_t MillisecondsOf(std::chrono::system_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             at.time_since_epoch())
      .count();
}

}  // namespace

TMobileMgr::TMobileMgr(std::string folder, const platform::core::Clock& clock)
    : folder_(std::move(folder)),
      clock_(clock),
      document_(std::make_unique<Document>()) {
  NewDocument(document_->xml);
}

TMobileMgr::~TMobileMgr() = default;

void TMobileMgr::Clear() {
  items_.clear();
  cur_index_ = -1;
}

std::string TMobileMgr::GetListFileName() const {
  return "zqlist" + account_ + ".dat";
}

namespace {

std::filesystem::path ListFolder(const std::string& folder) {
  return folder.empty() ? platform::files::AppDir()
                        : std::filesystem::path(folder);
}

}  // namespace

// Every order of a request uses the name (its lock, its journal): the
// resolution, which looks at the folder, is kept while the folder and the
// account stay.
std::string TMobileMgr::ListFilePath() const {
  const std::string of =
      ListFolder(folder_).string() + '\0' + GetListFileName();
  if (of != list_path_of_ || list_path_.empty()) return ResolveListFilePath();
  return list_path_;
}

std::string TMobileMgr::ResolveListFilePath() const {
  const std::filesystem::path folder = ListFolder(folder_);
  auto path = platform::files::ResolvePath(folder, GetListFileName());
  if (!path) {
    throw IoError("device list name refused: " + GetListFileName() + " (" +
                  path.reason() + ")");
  }
  list_path_of_ = folder.string() + '\0' + GetListFileName();
  list_path_ = path->string();
  return list_path_;
}

std::string TMobileMgr::CurrentMonth() const {
  return YearMonthOf(clock_.Now());
}

const secret::SecretBox& TMobileMgr::Box() {
  if (!box_) box_ = std::make_unique<secret::SecretBox>();
  return *box_;
}

TMobileMgr::FileScope::FileScope(TMobileMgr& registry) : registry_(registry) {
  registry_.scope_mutex_.lock();
  if (registry_.lock_depth_++ > 0) return;
  try {
    registry_.lock_ = std::make_unique<platform::files::FileLock>(
        registry_.ListFilePath() + ".lock");
  } catch (const std::exception&) {
    // Without the lock the registry is read as before; a write fails on its
    // own when the folder cannot be written.
  }
}

TMobileMgr::FileScope::~FileScope() {
  if (--registry_.lock_depth_ == 0) registry_.lock_.reset();
  registry_.scope_mutex_.unlock();
}

namespace {

// Parses the registry file's `bytes` into `xml`; false when they hold no
// registry document.
bool ParseList(pugi::xml_document& xml, const std::string& bytes) {
  const std::string text = FileText(bytes);
  return xml.load_buffer(text.data(), text.size(),
                         pugi::parse_default | pugi::parse_declaration,
                         pugi::encoding_utf8) &&
         DataNode(xml);
}

}  // namespace

TMobileMgr::LoadOutcome TMobileMgr::LoadFromFile() {
  const FileScope scope(*this);
  return Load(true);
}

TMobileMgr::LoadOutcome TMobileMgr::LoadForReading() {
  const FileScope scope(*this);
  return Load(false);
}

TMobileMgr::LoadOutcome TMobileMgr::Load(bool write_back) {
  Clear();
  pugi::xml_document& xml = document_->xml;
  std::string path;
  try {
    path = ResolveListFilePath();
  } catch (const std::exception&) {
    NewDocument(xml);  // a name that is refused holds no registry
    RememberStoredStates(false);
    TellSameHandSetNotices();
    return LoadOutcome::kMissing;
  }
  // Taken before the read: a change after it is seen by the next look.
  known_path_ = path;
  known_stamp_ = platform::files::StampOf(path);
  load_problem_.clear();
  LoadOutcome outcome = LoadOutcome::kMissing;
  bool present = true;
  bool parsed = false;
  try {
    const std::optional<std::string> bytes =
        platform::files::ReadFileIfExists(path);
    present = bytes.has_value();
    parsed = bytes && ParseList(xml, *bytes);
  } catch (const std::exception&) {
    parsed = false;  // there, but it cannot be read
  }
  if (parsed) {
    outcome = LoadOutcome::kRead;
  } else if (present) {
    const std::string copy = GoodCopyPath();
    try {
      const std::optional<std::string> bytes =
          platform::files::ReadFileIfExists(copy);
      parsed = bytes && ParseList(xml, *bytes);
    } catch (const std::exception&) {
      parsed = false;
    }
    if (parsed) {
      outcome = LoadOutcome::kFromGoodCopy;
      load_problem_ = "设备登记文件 " + path + " 无法读取，已改用备份 " + copy +
                      " (device registry unreadable: its good copy is used)";
    } else {
      outcome = LoadOutcome::kUnreadable;
      load_problem_ =
          "设备登记文件 " + path +
          " 无法读取，也没有可用的备份，所有手持设备将被拒绝 (device registry "
          "unreadable and no good copy: every handheld is refused)";
    }
  }
  if (!parsed) NewDocument(xml);
  NameGbkInDeclaration(xml);
  const pugi::xml_node data = DataNode(xml);

  // A password still in the clear (an older file) goes back protected.
  bool protected_now = false;
  for (pugi::xml_node row : data.children("row")) {
    if (!write_back) break;
    pugi::xml_attribute name = row.attribute("name");
    const std::string password = Field(name.value(), kPasswordField);
    if (password.empty() || secret::IsProtected(password)) continue;
    try {
      name.set_value(
          WithField(name.value(), kPasswordField, Box().Protect(password))
              .c_str());
      protected_now = true;
    } catch (const std::exception&) {
      // No usable machine key: the value stays as it was read.
    }
  }

  // Every row is kept whatever the cap: a lowered MaxDevices must never
  // drop a registered handheld from the file at the next save.
  for (pugi::xml_node row = data.first_child(); row; row = row.next_sibling()) {
    if (row.type() != pugi::node_element ||
        std::string_view(row.name()) != "row") {
      continue;
    }
    Mobile device;
    device.Id = StrToIntDefault(row.attribute("id").value(), 0);
    device.Uid = row.attribute("uid").value();
    device.ProUid = row.attribute("prouid").value();
    device.Name = row.attribute("name").value();
    // A row the gateway did not write (no usable count) starts like a new
    // device.
    device.DishCount = StrToIntDefault(row.attribute("DishCount").value(), 1);
    device.Date = row.attribute("Date").value();
    device.Missing = row.text().get();
    device.Sent = RecentSendings(row.attribute("Sent").value());
    device.GateSent = RecentSendings(row.attribute("GateSent").value());
    device.GateCount = StrToIntDefault(row.attribute("GateCount").value(), 0);
    ReadBinding(row, device);
    // A name held before stays too: both devices are kept and the later one
    // is refused (EarlierOfSameHandSet), so no save deletes it.
    if (device.Name.empty() || device.Id < 0) continue;
    const std::string stored = Field(device.Name, kPasswordField);
    if (secret::IsProtected(stored)) {
      device.StoredPassword = stored;
      try {
        device.OpenedPassword = Box().Unprotect(stored);
      } catch (const std::exception&) {
        device.OpenedPassword.clear();  // kept as stored, reads as empty
      }
      device.Name =
          WithField(device.Name, kPasswordField, device.OpenedPassword);
    }
    items_.push_back(std::move(device));
  }
  // The passwords logins had refused within the last minute.
  login_checks_.clear();
  for (pugi::xml_node entry :
       xml.child("vorlink").child(kLoginsElement).children("check")) {
    login_checks_.push_back(ReadLoginCheck(entry));
  }
  // Order numbers recorded after the list file was last written.
  bool journaled = false;
  try {
    const auto journal = platform::files::ReadFileIfExists(JournalFilePath());
    const std::string name = journal ? JournalName(*journal) : std::string();
    // A journal the list already holds (a crash before its removal) is not
    // applied again.
    if (journal &&
        (name.empty() || name != data.attribute(kFoldedJournal).value())) {
      const NumberingDays days = NumberingDaysOf(clock_.Now());
      std::set<std::size_t> touched;
      for (JournalRecord& record : ParseJournal(*journal)) {
        if (record.kind == JournalRecord::Kind::kLoginCheck) {
          login_checks_.push_back(std::move(record.check));
          journaled = true;
          continue;
        }
        const int index = IndexOfUid(record.uid);
        if (index < 0 ||
            items_[static_cast<std::size_t>(index)].Uid != record.uid) {
          continue;
        }
        Mobile& device = items_[static_cast<std::size_t>(index)];
        if (record.kind == JournalRecord::Kind::kBinding) {
          device.LoginPlace = std::move(record.place);
          device.LoginWaiter = std::move(record.waiter);
          device.LoginOpenUid = std::move(record.open_uid);
        } else {
          device.DishCount = record.dish_count;
          device.Date = record.date;
          device.Missing = record.missing;
          if (record.added) {
            ReplaySendings(device, record.sent, record.gate_sent, days);
          } else {
            device.Sent = RecentSendings(record.sent);
            device.GateSent = RecentSendings(record.gate_sent);
          }
          device.GateCount = record.gate_count;
        }
        touched.insert(static_cast<std::size_t>(index));
        journaled = true;
      }
      for (const std::size_t index : touched) {
        StoreOrderState(items_[index], true);
      }
    }
  } catch (const std::exception&) {
    // An unreadable journal: the list file's numbers stand.
  }
  DropOldLoginChecks();
  RememberStoredStates(false);
  if (write_back && (protected_now || journaled)) {
    try {
      WriteDocument();
    } catch (const std::exception&) {
      // Written at the next save; the journal stays until then.
    }
  }
  if (!load_problem_.empty() && problem_log_) problem_log_(load_problem_);
  TellSameHandSetNotices();
  return outcome;
}

// The lines of devices that share a handset, told once: a later load tells
// only those it finds anew.
void TMobileMgr::TellSameHandSetNotices() {
  std::vector<std::string> notices = SameHandSetNotices();
  if (problem_log_) {
    for (const std::string& notice : notices) {
      if (std::find(same_hand_set_notices_.begin(),
                    same_hand_set_notices_.end(),
                    notice) == same_hand_set_notices_.end()) {
        problem_log_(notice);
      }
    }
  }
  same_hand_set_notices_ = std::move(notices);
}

// One stat of the name resolved at the last read or write: the check every
// handheld request makes.
bool TMobileMgr::ChangedOnDisk() const {
  if (known_path_.empty()) return false;  // never read nor written
  return platform::files::StampOf(known_path_) != known_stamp_;
}

bool TMobileMgr::ReloadIfChanged() {
  if (!ChangedOnDisk()) return false;
  const FileScope scope(*this);
  MergeFromFile(false);
  return true;
}

void TMobileMgr::MergeFromFile(bool keep_order_state) {
  std::vector<Mobile> before = std::move(items_);
  const std::string current =
      cur_index_ >= 0 && static_cast<std::size_t>(cur_index_) < before.size()
          ? before[static_cast<std::size_t>(cur_index_)].Uid
          : std::string();
  Load(true);
  for (Mobile& device : items_) {
    if (device.Uid.empty()) continue;
    const auto old = std::find_if(
        before.begin(), before.end(),
        [&device](const Mobile& earlier) { return earlier.Uid == device.Uid; });
    if (old == before.end()) continue;
    device.OpenUid = std::move(old->OpenUid);
    device.PendingReply = std::move(old->PendingReply);
    device.HighSeq = old->HighSeq;
    // The binding as the file and its journal hold it stands (another
    // program may have given it back to a device registered again); one
    // that could not be written is kept, but not for a device registered
    // again under another handset number, which logs in again.
    if (device.LoginPlace.empty() && !old->LoginPlace.empty() &&
        HandSetKey(old->Name) == HandSetKey(device.Name)) {
      device.LoginPlace = std::move(old->LoginPlace);
      device.LoginWaiter = std::move(old->LoginWaiter);
      device.LoginOpenUid = std::move(old->LoginOpenUid);
    }
    if (!keep_order_state) continue;
    device.DishCount = old->DishCount;
    device.Date = std::move(old->Date);
    device.Missing = std::move(old->Missing);
    device.Sent = std::move(old->Sent);
    device.GateSent = std::move(old->GateSent);
    device.GateCount = old->GateCount;
    device.SentAdded = std::move(old->SentAdded);
    device.GateAdded = std::move(old->GateAdded);
    StoreOrderState(device, false);
  }
  for (int i = 0; !current.empty() && i < Count(); ++i) {
    if (items_[static_cast<std::size_t>(i)].Uid == current) {
      cur_index_ = i;
      break;
    }
  }
}

// The document written out; another program's devices and names, written
// meanwhile, are read first so that they stay.
void TMobileMgr::WriteMerged() {
  if (ChangedOnDisk()) MergeFromFile(true);
  WriteDocument();
}

std::string TMobileMgr::GoodCopyPath() const { return ListFilePath() + ".bak"; }

std::string TMobileMgr::JournalFilePath() const {
  return ListFilePath() + ".journal";
}

namespace {

// A device's counts as a journal record carries them after its uid (the
// sendings go as what was added); what tells whether a record is due.
std::string OrderState(const std::string& dish_count, std::string_view date,
                       std::string_view missing, std::string_view gate_count) {
  return dish_count + "\t" + std::string(date) + "\t" + std::string(missing) +
         "\t" + std::string(gate_count);
}

std::string OrderStateOf(const Mobile& device) {
  return OrderState(std::to_string(device.DishCount), device.Date,
                    device.Missing, std::to_string(device.GateCount));
}

// The same of a row of the list file.
std::string OrderStateOfRow(pugi::xml_node row) {
  return OrderState(
      row.attribute("DishCount").value(), row.attribute("Date").value(),
      row.text().get(),
      std::to_string(StrToIntDefault(row.attribute("GateCount").value(), 0)));
}

std::string Binding(std::string_view place, std::string_view waiter,
                    std::string_view open_uid) {
  return std::string(place) + "\t" + std::string(waiter) + "\t" +
         std::string(open_uid);
}

std::string BindingOf(const Mobile& device) {
  return Binding(device.LoginPlace, device.LoginWaiter, device.LoginOpenUid);
}

std::string BindingOfRow(pugi::xml_node row) {
  return Binding(row.attribute("LoginPlace").value(),
                 row.attribute("LoginWaiter").value(),
                 row.attribute("LoginOpenUid").value());
}

// Attribute `name` of `row` holds `value`, or is left out when it is empty.
void SetOrOmit(pugi::xml_node row, const char* name, const std::string& value) {
  if (value.empty()) {
    row.remove_attribute(name);
  } else {
    SetAttribute(row, name, value);
  }
}

// A text of the journal: its tabs and line ends as blanks (the texts of a
// binding and a login's place are shown, never parsed).
std::string JournalText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\t' || c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return out;
}

}  // namespace

void TMobileMgr::RememberStoredStates(bool written) {
  std::unordered_map<std::string, Recorded> stored;
  for (pugi::xml_node row : DataNode(document_->xml).children("row")) {
    const std::string uid = row.attribute("uid").value();
    if (uid.empty() || stored.contains(uid)) continue;
    Recorded& recorded = stored[uid];
    recorded.state = OrderStateOfRow(row);
    recorded.binding = BindingOfRow(row);
    // A record written before the load (its request waits for the back-end)
    // still needs its sync, whichever numbers the load read for the device:
    // the reply waits for the record its request wrote. After a full write
    // the list holds the numbers durably (the record's, or later ones).
    if (const auto earlier = recorded_.find(uid);
        !written && earlier != recorded_.end()) {
      recorded.sync = earlier->second.sync;
    }
  }
  recorded_ = std::move(stored);
}

void TMobileMgr::StoreOrderState(const Mobile& device, bool with_sendings) {
  for (pugi::xml_node row : DataNode(document_->xml).children("row")) {
    if (device.Uid != row.attribute("uid").value()) continue;
    SetAttribute(row, "DishCount", std::to_string(device.DishCount));
    SetAttribute(row, "Date", device.Date);
    if (with_sendings) {
      SetOrOmit(row, "Sent", device.Sent.Text());
      SetOrOmit(row, "GateSent", device.GateSent.Text());
    }
    SetOrOmit(row, "GateCount",
              device.GateCount == 0 ? "" : std::to_string(device.GateCount));
    SetOrOmit(row, "LoginPlace", device.LoginPlace);
    SetOrOmit(row, "LoginWaiter", device.LoginWaiter);
    SetOrOmit(row, "LoginOpenUid", device.LoginOpenUid);
    SetText(row, device.Missing);
    break;
  }
}

void TMobileMgr::DropOldLoginChecks() {
  const std::int64_t since =
      MillisecondsOf(clock_.Now()) -
      std::chrono::duration_cast<std::chrono::milliseconds>(kLoginCheckKept)
          .count();
  std::erase_if(login_checks_, [since](const LoginCheck& check) {
    return check.at_ms < since;
  });
}

std::vector<LoginCheck> TMobileMgr::LoginChecks() const {
  const std::int64_t since =
      MillisecondsOf(clock_.Now()) -
      std::chrono::duration_cast<std::chrono::milliseconds>(kLoginCheckKept)
          .count();
  std::vector<LoginCheck> kept;
  for (const LoginCheck& check : login_checks_) {
    if (check.at_ms >= since) kept.push_back(check);
  }
  return kept;
}

std::string TMobileMgr::NameForFile(Mobile& device) {
  if (!HasField(device.Name, kPasswordField)) return device.Name;
  const std::string password = Field(device.Name, kPasswordField);
  std::string stored;
  if (password.empty()) {
    // Empty, unless it is a stored value that could not be opened here.
    if (device.OpenedPassword.empty()) stored = device.StoredPassword;
  } else if (password == device.OpenedPassword &&
             !device.StoredPassword.empty()) {
    stored = device.StoredPassword;
  } else {
    try {
      stored = Box().Protect(password);
    } catch (const std::exception& error) {
      throw IoError(std::string("device password could not be protected: ") +
                    error.what());
    }
    device.StoredPassword = stored;
    device.OpenedPassword = password;
  }
  return WithField(device.Name, kPasswordField, stored);
}

// The whole list, durably; the journal's records are then in it, so the
// journal goes (after a crash in between, the list's FoldedJournal keeps
// the next load from applying it again).
void TMobileMgr::WriteDocument() {
  // Names the journal whose records the list now holds.
  pugi::xml_node data = DataNode(document_->xml);
  std::string folded;
  try {
    if (const auto journal =
            platform::files::ReadFileIfExists(JournalFilePath())) {
      folded = JournalName(*journal);
    }
  } catch (const std::exception&) {
    folded.clear();  // unreadable: applied at the next load, as it reads
  }
  if (folded.empty()) {
    data.remove_attribute(kFoldedJournal);
  } else {
    SetAttribute(data, kFoldedJournal, folded);
  }
  // Every device's numbers and sendings as they stand, and the passwords
  // logins had refused lately.
  for (const Mobile& device : items_) StoreOrderState(device, true);
  pugi::xml_node root = document_->xml.child("vorlink");
  root.remove_child(kLoginsElement);
  DropOldLoginChecks();
  if (!login_checks_.empty()) {
    pugi::xml_node logins = root.append_child(kLoginsElement);
    for (const LoginCheck& check : login_checks_) {
      pugi::xml_node entry = logins.append_child("check");
      entry.append_attribute("allowance").set_value(check.allowance.c_str());
      entry.append_attribute("at").set_value(
          std::to_string(check.at_ms).c_str());
      entry.append_attribute("uid").set_value(check.uid.c_str());
      entry.append_attribute("address").set_value(check.address.c_str());
      entry.append_attribute("place").set_value(check.place.c_str());
    }
  }
  std::ostringstream text;
  document_->xml.save(text, "", pugi::format_raw, pugi::encoding_utf8);
  const std::string bytes = platform::text::Utf8ToUtf16Le(text.str());
  // The good copy first: whichever write a crash cuts, one file is whole.
  platform::files::WriteFileAtomically(GoodCopyPath(), bytes);
  const std::string path = ListFilePath();
  platform::files::WriteFileAtomically(path, bytes);
  known_path_ = path;
  known_stamp_ = platform::files::StampOf(path);
  if (journal_) journal_->Close();
  std::error_code ignored;
  std::filesystem::remove(JournalFilePath(), ignored);
  RememberStoredStates(true);
  // The list holds what every device was given: their next records add to
  // it.
  for (Mobile& device : items_) {
    device.SentAdded.clear();
    device.GateAdded.clear();
  }
}

bool TMobileMgr::AppendRecord(const std::string& record, JournalSync& sync) {
  if (!journal_) journal_ = std::make_unique<Journal>();
  journal_->sync_call = journal_sync_;
  const std::optional<std::uint64_t> number = journal_->Append(
      JournalFilePath(), record,
      DataNode(document_->xml).attribute(kFoldedJournal).value());
  if (!number) return false;
  sync.file_ = journal_->file;
  sync.through_ = *number;
  return true;
}

// An order's numbers cost one appended, synced journal record of what it
// changed instead of a rewrite of the whole list; the list is rewritten
// when the journal grows large, and at the next load.
void TMobileMgr::SaveCurrent() {
  if (cur_index_ < 0) return;
  // Numbers already on disk cost no look at the files (an order's reply
  // saves what its request recorded).
  const std::lock_guard guard(scope_mutex_);
  Mobile& device = items_[static_cast<std::size_t>(cur_index_)];
  std::string state = OrderStateOf(device);
  std::string binding = BindingOf(device);
  const auto recorded = recorded_.find(device.Uid);
  const bool counts_due =
      recorded == recorded_.end() || recorded->second.state != state ||
      !device.SentAdded.empty() || !device.GateAdded.empty();
  const bool binding_due =
      recorded == recorded_.end()
          ? !device.LoginPlace.empty() || !device.LoginWaiter.empty()
          : recorded->second.binding != binding;
  if (!counts_due && !binding_due) return;
  const FileScope scope(*this);
  StoreOrderState(device, false);
  if (!JournalSafe(device.Uid) || !JournalSafe(device.Date) ||
      !JournalSafe(device.Missing) || !JournalSafe(device.SentAdded) ||
      !JournalSafe(device.GateAdded)) {
    WriteMerged();
    return;
  }
  std::string record;
  if (counts_due) {
    // Without sendings a record of the four fields, as an older version
    // reads it too.
    record = device.Uid + "\t" + std::to_string(device.DishCount) + "\t" +
             device.Date + "\t" + device.Missing;
    if (!device.Sent.empty() || !device.GateSent.empty() ||
        device.GateCount != 0) {
      record += "\t" + device.SentAdded + "\t" + device.GateAdded + "\t" +
                std::to_string(device.GateCount) + "\t+";
    }
    record += "\n";
  }
  if (binding_due) {
    record += "\t" + std::string(kBindingRecord) + "\t" + device.Uid + "\t" +
              JournalText(device.LoginPlace) + "\t" +
              JournalText(device.LoginWaiter) + "\t" +
              JournalText(device.LoginOpenUid) + "\n";
  }
  JournalSync sync;
  if (!AppendRecord(record, sync)) {
    WriteMerged();
    return;
  }
  device.SentAdded.clear();
  device.GateAdded.clear();
  Recorded& entry = recorded_[device.Uid];
  entry.state = std::move(state);
  entry.binding = std::move(binding);
  entry.sync = std::move(sync);
}

void TMobileMgr::RecordLoginCheck(LoginCheck check) {
  const std::lock_guard guard(scope_mutex_);
  const std::string record =
      "\t" + std::string(kLoginCheckRecord) + "\t" +
      JournalText(check.allowance) + "\t" + std::to_string(check.at_ms) + "\t" +
      JournalText(check.uid) + "\t" + JournalText(check.address) + "\t" +
      JournalText(check.place) + "\n";
  login_checks_.push_back(std::move(check));
  DropOldLoginChecks();
  const FileScope scope(*this);
  JournalSync sync;
  if (!AppendRecord(record, sync)) {
    WriteMerged();
    return;
  }
  // The reply to the login waits for it.
  if (cur_index_ >= 0) {
    recorded_[items_[static_cast<std::size_t>(cur_index_)].Uid].sync =
        std::move(sync);
  }
}

TMobileMgr::JournalSync TMobileMgr::TakeJournalSync() {
  const std::lock_guard guard(scope_mutex_);
  if (cur_index_ < 0) return {};
  const auto recorded =
      recorded_.find(items_[static_cast<std::size_t>(cur_index_)].Uid);
  return recorded == recorded_.end() ? JournalSync() : recorded->second.sync;
}

void TMobileMgr::SyncAll() {
  std::shared_ptr<JournalSync::File> file;
  {
    const std::lock_guard guard(scope_mutex_);
    if (journal_) file = journal_->file;
  }
  // Outside the lock: a request's save does not wait for the disk.
  if (file) file->SyncThrough(file->written.load());
}

void TMobileMgr::SetJournalSyncCall(std::function<int(int fd)> sync) {
  journal_sync_ = std::move(sync);
}

void TMobileMgr::SaveAll() {
  const FileScope scope(*this);
  if (ChangedOnDisk()) MergeFromFile(true);
  KeepHandSetNumbers();
  KeepRemovedDevices();
  pugi::xml_node data = DataNode(document_->xml);
  while (data.first_child()) data.remove_child(data.first_child());
  for (Mobile& device : items_) {
    pugi::xml_node row = data.append_child("row");
    row.append_attribute("id").set_value(std::to_string(device.Id).c_str());
    row.append_attribute("uid").set_value(device.Uid.c_str());
    row.append_attribute("prouid").set_value(device.ProUid.c_str());
    row.append_attribute("name").set_value(NameForFile(device).c_str());
    row.append_attribute("DishCount")
        .set_value(std::to_string(device.DishCount).c_str());
    row.append_attribute("Date").set_value(device.Date.c_str());
    // The sendings, the gateway's count and the binding: StoreOrderState.
    StoreOrderState(device, true);
  }
  WriteDocument();
}

int TMobileMgr::AddDevice(std::string_view uid, std::string_view pro_uid,
                          std::string_view number_text) {
  if (uid.empty()) return -1;
  int index = IndexOfUid(uid);
  const bool added = index < 0;
  if (added) {
    Mobile device;
    device.DishCount = 1;
    device.Date = CurrentMonth();
    items_.push_back(std::move(device));
    index = Count() - 1;
  }
  Mobile& device = items_[static_cast<std::size_t>(index)];
  device.Id = StrToIntDefault(number_text, 0);
  device.Uid = std::string(uid);
  device.ProUid = std::string(pro_uid);
  device.Name = std::string(number_text);
  if (device.Name.size() < 3)
    device.Name.insert(0, 3 - device.Name.size(), '0');
  if (added) RestoreRemovedDevice(device);
  ContinueHandSetNumbers(device, NumberingDaysOf(clock_.Now()).yesterday);
  cur_index_ = index;
  return index;
}

void TMobileMgr::Delete(int index) {
  // Its row as it stands now, for the next full write to keep
  // (KeepRemovedDevices).
  StoreOrderState(items_.at(static_cast<std::size_t>(index)), true);
  items_.erase(items_.begin() + index);
  if (cur_index_ == index) {
    cur_index_ = -1;
  } else if (cur_index_ > index) {
    --cur_index_;
  }
}

int TMobileMgr::Locate(std::string_view uid) {
  cur_index_ = IndexOfUid(uid);
  return cur_index_;
}

int TMobileMgr::IndexOfUid(std::string_view text) const {
  for (int i = 0; i < Count(); ++i) {
    const Mobile& device = items_[static_cast<std::size_t>(i)];
    if (device.Uid == text || device.ProUid == text) return i;
  }
  return -1;
}

int TMobileMgr::IndexOfId(std::int32_t id) const {
  for (int i = 0; i < Count(); ++i) {
    if (items_[static_cast<std::size_t>(i)].Id == id) return i;
  }
  return -1;
}

int TMobileMgr::IndexOfName(std::string_view text) const {
  for (int i = 0; i < Count(); ++i) {
    if (items_[static_cast<std::size_t>(i)].Name == text) return i;
  }
  return -1;
}

int TMobileMgr::PlaceOf(int index) const {
  std::set<HandSetOfTerminal> seen;
  int place = 0;
  for (int i = 0; i < index; ++i) {
    if (seen.insert(
                HandSetOf(TerminalOf(items_[static_cast<std::size_t>(i)].Name)))
            .second) {
      ++place;
    }
  }
  return place;
}

std::string TMobileMgr::BeyondCapNotice() const {
  if (Count() <= max_count_) return "";
  const int served = PlaceOf(Count());
  if (served <= max_count_) return "";
  const std::string all = std::to_string(served);
  const std::string cap = "MaxDevices=" + std::to_string(max_count_);
  const std::string beyond = std::to_string(served - max_count_);
  return "登记的手持设备 " + all + " 台超过 " + cap + "，后 " + beyond +
         " 台暂停服务，提高 MaxDevices 后恢复 (" + all +
         " registered handhelds, " + cap + ": the last " + beyond +
         " are refused until it is raised; none is deleted)";
}

bool SameTerminal(std::string_view a, std::string_view b) {
  return HandSetOf(a) == HandSetOf(b);
}

int TMobileMgr::EarlierOfSameHandSet(int index) const {
  if (index < 0 || index >= Count()) return -1;
  const HandSetOfTerminal own =
      HandSetOf(TerminalOf(items_[static_cast<std::size_t>(index)].Name));
  for (int i = 0; i < index; ++i) {
    if (HandSetOf(TerminalOf(items_[static_cast<std::size_t>(i)].Name)) == own)
      return i;
  }
  return -1;
}

std::vector<std::string> TMobileMgr::SameHandSetNotices() const {
  std::vector<std::string> notices;
  std::map<HandSetOfTerminal, std::size_t> first_of_hand_set;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const Mobile& device = items_[i];
    const HandSetOfTerminal hand_set = HandSetOf(TerminalOf(device.Name));
    const auto [first, inserted] = first_of_hand_set.emplace(hand_set, i);
    if (inserted) continue;
    const Mobile& earlier = items_[first->second];
    const std::string number = hand_set.number
                                   ? std::to_string(*hand_set.number)
                                   : std::string(hand_set.text);
    notices.push_back(
        "手持设备 " + earlier.Uid + " (终端号 " + Field(earlier.Name, 0) +
        ") 和 " + device.Uid + " (终端号 " + Field(device.Name, 0) +
        ") 是后台的同一台手持设备 " + number + "，" + device.Uid +
        " 暂停服务，请用 ZQ --remove-handheld " + device.Uid +
        " 和 ZQ --add-handheld " + device.Uid +
        " 终端号 给它另一个终端号 (handhelds " + earlier.Uid + " and " +
        device.Uid + " are both back-end handset " + number + ": " +
        device.Uid + " is refused until it has its own number)");
  }
  return notices;
}

std::string TMobileMgr::UidOfNumber(std::string_view number_text) const {
  const int index = IndexOfName("#" + std::string(number_text));
  return index < 0 || (Count() > max_count_ && PlaceOf(index) >= max_count_)
             ? ""
             : items_[static_cast<std::size_t>(index)].Uid;
}

std::string TMobileMgr::NameField(std::string_view uid, int field) {
  if (!uid.empty()) Locate(uid);
  if (cur_index_ < 0) return "";
  return Field(items_[static_cast<std::size_t>(cur_index_)].Name, field);
}

std::string TMobileMgr::GetDevName(std::string_view uid) {
  return NameField(uid, 0);
}
std::string TMobileMgr::GetDevDesk(std::string_view uid) {
  return NameField(uid, 1);
}
std::string TMobileMgr::GetDevLogin(std::string_view uid) {
  return NameField(uid, 2);
}
std::string TMobileMgr::GetDevPassword(std::string_view uid) {
  return NameField(uid, kPasswordField);
}
std::string TMobileMgr::GetDevMenu(std::string_view uid) {
  return NameField(uid, 4);
}

std::string TMobileMgr::NextDishCount(std::string_view uid) {
  if (!uid.empty()) Locate(uid);
  if (cur_index_ < 0) return "0";
  Mobile& device = items_[static_cast<std::size_t>(cur_index_)];
  const std::string month = CurrentMonth();
  if (device.Date != month) {  // order numbers start again each month
    device.DishCount = 2;
    device.GateCount = 0;
    device.Missing.clear();
    device.Date = month;
    // Above every running number it keeps: a request sent before this login
    // and re-sent days after it goes with its first sending's key, never as
    // a new request of the month under today's.
    ContinueHandSetNumbers(device, NumberingDaysOf(clock_.Now()).kept_since);
    SaveAll();
    if (cur_index_ < 0) return "0";  // another program removed it meanwhile
  }
  return std::to_string(items_[static_cast<std::size_t>(cur_index_)].DishCount);
}

void TMobileMgr::RaiseCounts(std::string_view uid,
                             const gate::UsedNumbers& used) {
  (void)NextDishCount(uid);
  if (cur_index_ < 0) return;
  Mobile& device = items_[static_cast<std::size_t>(cur_index_)];
  constexpr std::int64_t kMost = std::numeric_limits<std::int32_t>::max();
  device.DishCount = static_cast<std::int32_t>(std::max<std::int64_t>(
      device.DishCount, std::min(used.running + 1, kMost)));
  device.GateCount = static_cast<std::int32_t>(
      std::max<std::int64_t>(device.GateCount, std::min(used.gateway, kMost)));
}

void TMobileMgr::RaiseCountsOfHandSets(
    const std::map<int, gate::UsedNumbers>& used) {
  if (used.empty()) return;
  const FileScope scope(*this);
  std::vector<std::pair<std::string, gate::UsedNumbers>> raises;
  for (const Mobile& device : items_) {
    const HandSetOfTerminal hand_set = HandSetOf(TerminalOf(device.Name));
    if (!hand_set.number) continue;
    if (const auto found = used.find(*hand_set.number); found != used.end()) {
      raises.emplace_back(device.Uid, found->second);
    }
  }
  bool moved = false;
  for (const auto& [uid, numbers] : raises) {
    // A new month's reset (NextDishCount) writes the list itself.
    const int index = IndexOfUid(uid);
    if (index < 0) continue;
    const Mobile& device = items_[static_cast<std::size_t>(index)];
    const auto before =
        std::tuple(device.DishCount, device.GateCount, device.Date);
    RaiseCounts(uid, numbers);
    if (cur_index_ < 0) continue;
    const Mobile& after = items_[static_cast<std::size_t>(cur_index_)];
    moved = moved ||
            std::tuple(after.DishCount, after.GateCount, after.Date) != before;
  }
  cur_index_ = -1;
  if (moved) SaveAll();
}

bool TMobileMgr::CheckOrderNumber(std::string_view order_number) {
  if (cur_index_ < 0) throw std::logic_error("no current handheld device");
  return gateway::data::CheckOrderNumber(
      items_[static_cast<std::size_t>(cur_index_)], order_number);
}

TMobileMgr::KeyDay TMobileMgr::FirstSending(std::int64_t number) {
  if (cur_index_ < 0) throw std::logic_error("no current handheld device");
  return gateway::data::FirstSending(
      items_[static_cast<std::size_t>(cur_index_)], number,
      NumberingDaysOf(clock_.Now()));
}

TMobileMgr::KeyDay TMobileMgr::GatewayNumber(std::string_view fingerprint,
                                             std::string_view seq) {
  if (cur_index_ < 0) throw std::logic_error("no current handheld device");
  return gateway::data::GatewayNumber(
      items_[static_cast<std::size_t>(cur_index_)], fingerprint, seq,
      NumberingDaysOf(clock_.Now()));
}

void TMobileMgr::NoteRequestNumber(std::string_view seq, bool login) {
  if (cur_index_ < 0) return;
  if (gateway::data::NoteRequestNumber(
          items_[static_cast<std::size_t>(cur_index_)], seq, login,
          NumberingDaysOf(clock_.Now()))) {
    SaveCurrent();
  }
}

namespace {

// What a handset number used this month: the order number expected next and
// the gateway's number given last.
struct HandSetNumbers {
  std::int32_t dish_count = 0;
  std::int32_t gate_count = 0;
};

// The count named `name` of a row or entry, 0 when it has none.
std::int32_t CountOf(pugi::xml_node node, const char* name) {
  return StrToIntDefault(node.attribute(name).value(), 0);
}

void Raise(HandSetNumbers& numbers, std::int32_t dish_count,
           std::int32_t gate_count) {
  numbers.dish_count = std::max(numbers.dish_count, dish_count);
  numbers.gate_count = std::max(numbers.gate_count, gate_count);
}

// The document's record of the handset numbers' numbers of `month`, in the
// element "handsets" beside "data" (readers of the rows never look there).
std::map<std::string, HandSetNumbers> ReadHandSetNumbers(
    pugi::xml_document& xml, const std::string& month) {
  std::map<std::string, HandSetNumbers> used;
  for (pugi::xml_node entry :
       xml.child("vorlink").child("handsets").children("handset")) {
    if (month != entry.attribute("Date").value()) continue;
    Raise(used[entry.attribute("number").value()], CountOf(entry, "DishCount"),
          CountOf(entry, "GateCount"));
  }
  return used;
}

}  // namespace

void TMobileMgr::KeepHandSetNumbers() {
  const std::string month = CurrentMonth();
  pugi::xml_document& xml = document_->xml;
  std::map<std::string, HandSetNumbers> used = ReadHandSetNumbers(xml, month);
  // The rows as the list holds them: a device removed since, or given
  // another number, leaves what its number used.
  for (pugi::xml_node row : DataNode(xml).children("row")) {
    if (month != row.attribute("Date").value()) continue;
    Raise(used[HandSetKey(row.attribute("name").value())],
          CountOf(row, "DishCount"), CountOf(row, "GateCount"));
  }
  for (const Mobile& device : items_) {
    if (device.Date != month) continue;
    Raise(used[HandSetKey(device.Name)], device.DishCount, device.GateCount);
  }
  pugi::xml_node root = xml.child("vorlink");
  root.remove_child("handsets");
  if (!used.empty()) {
    pugi::xml_node handsets = root.append_child("handsets");
    for (const auto& [number, numbers] : used) {
      pugi::xml_node entry = handsets.append_child("handset");
      entry.append_attribute("number").set_value(number.c_str());
      entry.append_attribute("Date").set_value(month.c_str());
      entry.append_attribute("DishCount")
          .set_value(std::to_string(numbers.dish_count).c_str());
      entry.append_attribute("GateCount")
          .set_value(std::to_string(numbers.gate_count).c_str());
    }
  }
  const std::string yesterday = NumberingDaysOf(clock_.Now()).yesterday;
  for (Mobile& device : items_) ContinueHandSetNumbers(device, yesterday);
}

void TMobileMgr::ContinueHandSetNumbers(Mobile& device,
                                        std::string_view numbers_since) const {
  const std::string month = CurrentMonth();
  if (device.Date != month) return;  // its numbers start again at its login
  const std::string key = HandSetKey(device.Name);
  HandSetNumbers numbers = ReadHandSetNumbers(document_->xml, month)[key];
  for (const Mobile& other : items_) {
    if (&other != &device && other.Date == month &&
        HandSetKey(other.Name) == key) {
      Raise(numbers, other.DishCount, other.GateCount);
    }
  }
  // What this device sent that a re-send may still name (FirstSending,
  // GatewayNumber): its running numbers since `numbers_since`, and the
  // gateway's numbers since yesterday.
  const NumberingDays days = NumberingDaysOf(clock_.Now());
  Raise(numbers,
        static_cast<std::int32_t>(
            std::min<std::int64_t>(device.Sent.HighestSince(numbers_since) + 1,
                                   std::numeric_limits<std::int32_t>::max())),
        static_cast<std::int32_t>(
            std::min<std::int64_t>(device.GateSent.HighestSince(days.yesterday),
                                   std::numeric_limits<std::int32_t>::max())));
  device.DishCount = std::max(device.DishCount, numbers.dish_count);
  device.GateCount = std::max(device.GateCount, numbers.gate_count);
}

namespace {

// The rows of removed devices kept for a registration again: two months
// (what a re-send can still name), and the latest of them only.
constexpr std::size_t kMaxRemovedKept = 1000;

}  // namespace

void TMobileMgr::KeepRemovedDevices() {
  pugi::xml_node root = document_->xml.child("vorlink");
  pugi::xml_node removed = root.child(kRemovedElement);
  if (!removed) removed = root.append_child(kRemovedElement);
  const NumberingDays days = NumberingDaysOf(clock_.Now());
  const auto registered = [this](std::string_view uid) {
    return std::any_of(items_.begin(), items_.end(),
                       [uid](const Mobile& d) { return d.Uid == uid; });
  };
  const auto drop = [&removed](const auto& should_go) {
    for (pugi::xml_node entry = removed.first_child(); entry;) {
      const pugi::xml_node next = entry.next_sibling();
      if (should_go(entry)) removed.remove_child(entry);
      entry = next;
    }
  };
  for (pugi::xml_node row : DataNode(document_->xml).children("row")) {
    const std::string uid = row.attribute("uid").value();
    if (uid.empty() || registered(uid)) continue;
    drop([&uid](pugi::xml_node entry) {
      return uid == entry.attribute("uid").value();
    });
    pugi::xml_node kept = removed.append_copy(row);
    SetAttribute(kept, "removed", days.today);
  }
  drop([&](pugi::xml_node entry) {
    return registered(entry.attribute("uid").value()) ||
           std::string_view(entry.attribute("removed").value()) <
               days.kept_since;
  });
  std::size_t count = 0;
  for (pugi::xml_node entry = removed.first_child(); entry;
       entry = entry.next_sibling()) {
    ++count;
  }
  while (count-- > kMaxRemovedKept) removed.remove_child(removed.first_child());
  if (!removed.first_child()) root.remove_child(removed);
}

void TMobileMgr::RestoreRemovedDevice(Mobile& device) {
  pugi::xml_node removed =
      document_->xml.child("vorlink").child(kRemovedElement);
  pugi::xml_node found;
  for (pugi::xml_node entry : removed.children("row")) {
    if (device.Uid == entry.attribute("uid").value()) found = entry;
  }
  if (!found) return;
  // Its binding and sendings are those of its handset number: given back
  // under the same number, the handheld goes on where it was and a re-send
  // goes with the key of its first sending. Under another number it logs in
  // again (its login's count goes on above the new number's), or its own
  // numbers would be taken for the other handset's requests.
  if (HandSetKey(found.attribute("name").value()) == HandSetKey(device.Name)) {
    ReadBinding(found, device);
    device.Sent = RecentSendings(found.attribute("Sent").value());
    device.GateSent = RecentSendings(found.attribute("GateSent").value());
    if (device.Date == found.attribute("Date").value()) {
      device.Missing = found.text().get();
      device.DishCount =
          std::max(device.DishCount, CountOf(found, "DishCount"));
      device.GateCount =
          std::max(device.GateCount, CountOf(found, "GateCount"));
    }
  }
  removed.remove_child(found);
}

TMobileMgr::NumberingMark TMobileMgr::MarkNumbering() {
  if (cur_index_ < 0) return {};
  Mobile& device = items_[static_cast<std::size_t>(cur_index_)];
  device.Sent.Checkpoint();
  device.GateSent.Checkpoint();
  return {device.Uid,
          device.DishCount,
          device.GateCount,
          device.Missing,
          device.Date,
          device.SentAdded.size(),
          device.GateAdded.size(),
          device.HighSeq};
}

namespace {

Mobile* DeviceOfMark(std::vector<Mobile>& items, std::string_view uid) {
  if (uid.empty()) return nullptr;
  for (Mobile& device : items) {
    if (device.Uid == uid) return &device;
  }
  return nullptr;
}

}  // namespace

void TMobileMgr::RollBackNumbering(const NumberingMark& mark) {
  Mobile* device = DeviceOfMark(items_, mark.uid);
  if (device == nullptr) return;
  device->DishCount = mark.dish_count;
  device->GateCount = mark.gate_count;
  device->Missing = mark.missing;
  device->Date = mark.date;
  device->HighSeq = mark.high_seq;
  if (device->SentAdded.size() > mark.sent_added)
    device->SentAdded.resize(mark.sent_added);
  if (device->GateAdded.size() > mark.gate_added)
    device->GateAdded.resize(mark.gate_added);
  device->Sent.RollBack();
  device->GateSent.RollBack();
}

void TMobileMgr::CommitNumbering(const NumberingMark& mark) {
  Mobile* device = DeviceOfMark(items_, mark.uid);
  if (device == nullptr) return;
  device->Sent.Commit();
  device->GateSent.Commit();
}

std::string TMobileMgr::GetOpenUid() const {
  if (cur_index_ < 0) throw std::logic_error("no current handheld device");
  return items_[static_cast<std::size_t>(cur_index_)].OpenUid;
}

void TMobileMgr::SetOpenUid(std::string_view open_uid) {
  if (cur_index_ < 0) throw std::logic_error("no current handheld device");
  items_[static_cast<std::size_t>(cur_index_)].OpenUid = std::string(open_uid);
}

std::string TMobileMgr::GetPendingReply(std::string_view uid) {
  if (!uid.empty()) Locate(uid);
  if (cur_index_ < 0) return "";
  return items_[static_cast<std::size_t>(cur_index_)].PendingReply;
}

void TMobileMgr::SetPendingReply(std::string_view uid, std::string_view reply) {
  if (!uid.empty()) Locate(uid);
  if (cur_index_ < 0) return;
  items_[static_cast<std::size_t>(cur_index_)].PendingReply =
      std::string(reply);
}

std::string TMobileMgr::MimeEncode(const platform::text::GbkText& text) {
  return platform::text::EncodeBase64(text.view());
}

TMobileMgr& GetMobileMgr() {
  static TMobileMgr registry;
  return registry;
}

TMobileMgr& GetRelayMobileMgr() {
  static TMobileMgr registry;
  static const bool capped = (registry.SetMaxCount(1000), true);
  (void)capped;
  return registry;
}

}  // namespace gateway::data
