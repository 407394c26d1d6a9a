// TMobileMgr: the gateway's registry of known handheld devices, persisted in
// AppDir + "zqlist" + account + ".dat" (an XML document stored as UTF-16LE).
// No lock of its own: handlers use it under the connection-list lock, the
// settings form and start-up on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gate/used_numbers.h"
#include "gateway/data/recent_sendings.h"
#include "gateway/data/request_numbering.h"
#include "platform/core/clock.h"
#include "platform/files/file_stamp.h"
#include "platform/text/gbk_text.h"

namespace platform::files {
class FileLock;
}
namespace platform::secret {
class SecretBox;
}

namespace gateway::data {

// Whether two terminal numbers name one handset of the back-end, which reads
// them as numbers: the same text, or the same whole number ("003" and "3").
bool SameTerminal(std::string_view a, std::string_view b);

// One device. `Name` holds five settings joined by ",": terminal number, desk,
// login, password, menu. In memory the password is plain; on disk it is kept in
// the protected form of secret settings.
struct Mobile {
  std::int32_t Id = 0;         // registry number; negative rows are not loaded
  std::string Uid;             // attribute UID the handheld sends
  std::string OpenUid;         // "openuid" of the first login (memory only)
  std::string ProUid;          // previous identifier, also found by IndexOfUid
  std::string Name;            // "terminal,desk,login,password,menu"
  std::int32_t DishCount = 0;  // order number expected next this month
  std::string Missing;         // skipped order numbers, each followed by ","
  std::string Date;            // month of DishCount and GateCount, yyyymm
  // The running numbers of the request keys sent lately, each with the day
  // it was first sent.
  RecentSendings Sent;
  // The requests without a running number sent lately, each with the
  // number the gateway gave it.
  RecentSendings GateSent;
  std::int32_t GateCount = 0;  // the gateway's number given last (Date)
  // What Sent and GateSent were given since the device's last journal
  // record, which its next record carries (RecentSendings' text form;
  // memory only; see ReplaySendings).
  std::string SentAdded;
  std::string GateAdded;
  // The highest request number (`seq`) seen since the handheld last began
  // counting its requests (memory only).
  std::int64_t HighSeq = -1;
  std::string PendingReply;  // last reply sent (memory only)
  // The password as the file holds it (protected form) and the clear text it
  // opened to, so an unchanged password is written back as it was read; a
  // value that did not open is kept, not lost, and reads as empty.
  std::string StoredPassword;
  std::string OpenedPassword;
  // The binding of the UID: where the last login the back-end accepted came
  // from (the request's place: its socket address, and the address it
  // named), its waiter and the "openuid" it presented. Requests from
  // elsewhere do not speak for this UID. Kept with the order numbers (its
  // row and journal), so that a restart, a re-registration of the UID under
  // its handset number and a restored folder keep it.
  std::string LoginPlace;
  std::string LoginWaiter;
  std::string LoginOpenUid;
};

// A password a handheld's login had refused, kept for a minute so that a
// restart forgets no count of the login guard: the allowance it was counted
// against, when (milliseconds of the system clock), the UID and the address
// of the request, and the place it was counted for (empty for a handheld's
// own allowance).
struct LoginCheck {
  std::string allowance;
  std::int64_t at_ms = 0;
  std::string uid, address, place;
};

class TMobileMgr {
 public:
  // `folder` is where the list file lives; empty means AppDir() at each load
  // or save. `clock` gives the current month and must outlive the registry.
  explicit TMobileMgr(std::string folder = {},
                      const platform::core::Clock& clock =
                          platform::core::SystemClock::Instance());
  virtual ~TMobileMgr();
  TMobileMgr(const TMobileMgr&) = delete;
  TMobileMgr& operator=(const TMobileMgr&) = delete;

  // Frees every device; CurIndex becomes -1. The loaded document stays.
  virtual void Clear();

  int Count() const { return static_cast<int>(items_.size()); }
  // Precondition: 0 <= index < Count().
  Mobile& Items(int index) {
    return items_.at(static_cast<std::size_t>(index));
  }
  const Mobile& Items(int index) const {
    return items_.at(static_cast<std::size_t>(index));
  }
  int CurIndex() const { return cur_index_; }

  // The cap: devices beyond the first MaxCount() (in registry order) stay
  // registered and in the file, but are not served (IsRegistered is false
  // for them) until the cap is raised. A device that shares its handset
  // with an earlier one (EarlierOfSameHandSet), and is refused for it,
  // takes no place.
  int MaxCount() const { return max_count_; }
  void SetMaxCount(int max_count) { max_count_ = max_count; }
  const std::string& Account() const { return account_; }
  void SetAccount(std::string account) { account_ = std::move(account); }
  // The gateway computer's IPv4 addresses, filled at start.
  std::vector<std::string>& LocalAddresses() { return local_addresses_; }
  const std::vector<std::string>& LocalAddresses() const {
    return local_addresses_;
  }

  // "zqlist" + Account() + ".dat".
  std::string GetListFileName() const;

  // How a load found the list file.
  enum class LoadOutcome {
    kRead,          // the list file
    kMissing,       // no list file: an empty registry
    kFromGoodCopy,  // the list file could not be read: its good copy
    kUnreadable,    // neither could be read: an empty registry
  };

  // Holds the list file's lock ("<list file>.lock"), which every program of
  // the folder takes to load or write the registry, so that a change made
  // within one scope (load, edit, save) never interleaves with another
  // program's. Scopes of one registry nest, and those of two threads follow
  // one another. A lock that cannot be taken (a folder that cannot be
  // written) is done without. Never throws.
  class FileScope {
   public:
    explicit FileScope(TMobileMgr& registry);
    ~FileScope();
    FileScope(const FileScope&) = delete;
    FileScope& operator=(const FileScope&) = delete;

   private:
    TMobileMgr& registry_;
  };

  // Replaces the devices by the file's rows (dropping rows with an empty name
  // or a negative id; rows beyond MaxCount and rows that share a handset with
  // an earlier one are kept, see MaxCount and EarlierOfSameHandSet). A
  // missing file gives an empty registry and a new document. A file that is
  // there but cannot be read or parsed is replaced by its good copy ("<list
  // file>.bak", written with every write of the list); with no usable copy the
  // registry is empty. Either case is named in LoadProblem() and told to the
  // problem log. A password found in the clear is written back protected at
  // once (when the file or the machine key cannot be written, at the next
  // save). Never throws for the file's content.
  LoadOutcome LoadFromFile();
  // As LoadFromFile, but nothing is written back (a look at the registry).
  LoadOutcome LoadForReading();
  // The line that names an unreadable list file at the last load; empty
  // when it was read (or missing).
  const std::string& LoadProblem() const { return load_problem_; }
  // Where the problem lines of later loads go (any thread that loads).
  void SetProblemLog(std::function<void(const std::string&)> log) {
    problem_log_ = std::move(log);
  }
  // When another program (or another registry object) wrote the list file
  // since this registry last read or wrote it: reads it again as
  // LoadFromFile does, each remaining device keeping its OpenUid and
  // PendingReply, the current device staying current. True when it read.
  bool ReloadIfChanged();
  // Records the order numbers of the current device (DishCount, Date,
  // Missing and the recent sendings with GateCount; in the list's
  // journal, "<list file>.journal", folded into the list at the next full
  // write or load); nothing without a current device, nor when they are
  // recorded as they are already (by an earlier call, or in the list file as
  // it was last read or written). The record is written here and made
  // durable by TakeJournalSync's Sync (or when the registry closes its
  // journal). After a sync of the journal failed, the whole list is written
  // instead (records then go to a new journal). Throws IoError.
  void SaveCurrent();

  // Makes journal records written so far durable. May run without the lock
  // the registry is used under (while the back-end works on the request, so
  // that neither the reply nor the next request waits for the disk); one
  // sync serves the records of several requests.
  class JournalSync {
   public:
    JournalSync() = default;
    // Nothing when there is nothing to sync. Throws IoError; once a sync of
    // the journal failed, every later Sync of a record it had not made
    // durable throws again (a second try could report success for bytes the
    // failure lost).
    void Sync() const;

   private:
    friend class TMobileMgr;
    struct File;
    std::shared_ptr<File> file_;
    std::uint64_t through_ = 0;  // the records it needs durable
  };
  // What the current device's last record needs (nothing to do when it is
  // durable already, or without a current device). Another device's records
  // written since are not waited for.
  [[nodiscard]] JournalSync TakeJournalSync();
  // Makes every record written so far durable, of every device (the close's
  // last save). Throws IoError, also when an earlier sync of the journal
  // failed and its records have not been written whole to the list since.
  void SyncAll();
  // The call that makes the journal's written bytes durable, fdatasync by
  // default; tests put a fault, or a note of what a crash would keep, in its
  // place. For journals opened after the call.
  void SetJournalSyncCall(std::function<int(int fd)> sync);
  // Rebuilds every row from the registry and rewrites the file. Throws IoError
  // (also when a password cannot be protected: it is never written in clear).
  // When another program wrote the file since this registry read it, its
  // devices and names stand and this registry's order numbers are kept
  // (changes of devices and names are made within a FileScope that read the
  // file first).
  void SaveAll();
  // Removes device `index` (0 <= index < Count()); nothing is saved.
  void Delete(int index);

  // Registers or updates the device `uid` (Id = number as integer, Name = the
  // number zero-padded to 3) and makes it current; its index, -1 for an empty
  // uid.
  int AddDevice(std::string_view uid, std::string_view pro_uid,
                std::string_view number_text);
  // Makes the device of `uid` current (-1 when none); returns its index.
  int Locate(std::string_view uid);
  // First device whose Uid or ProUid equals `text` exactly; -1 when none.
  int IndexOfUid(std::string_view text) const;
  int IndexOfId(std::int32_t id) const;
  int IndexOfName(std::string_view text) const;
  // Whether a request with `uid` comes from a device the registry serves: a
  // non-empty uid that a device within the cap holds as Uid or ProUid.
  bool IsRegistered(std::string_view uid) const {
    if (uid.empty()) return false;
    const int index = IndexOfUid(uid);
    return index >= 0 && (Count() <= max_count_ || PlaceOf(index) < max_count_);
  }
  // The line that names the cap when devices are registered beyond it (they
  // are refused until it is raised); empty otherwise.
  std::string BeyondCapNotice() const;
  // Whether `uid` belongs to a registered device beyond the cap.
  bool IsBeyondCap(std::string_view uid) const {
    if (uid.empty()) return false;
    const int index = IndexOfUid(uid);
    return index >= 0 && Count() > max_count_ && PlaceOf(index) >= max_count_;
  }
  // The places of the cap taken by device `index` and those before it in
  // registry order (0 <= index <= Count()): Place(Count()) is the number of
  // devices the cap counts.
  int PlaceOf(int index) const;
  // Two devices whose terminal numbers are one handset of the back-end
  // (SameTerminal, as an earlier build could register them) would serve on
  // each other's login. Both stay registered, but only the first in registry
  // order is served until the other gets its own number.
  // The index of the first device before device `index` that is the same
  // handset as it; -1 when none (or `index` is no device's).
  int EarlierOfSameHandSet(int index) const;
  // One line per device that shares its handset with an earlier one, naming
  // both UIDs and the number, in registry order; empty when none. Lines that
  // a load finds anew are told to the problem log (the first load's are the
  // start's to tell).
  std::vector<std::string> SameHandSetNotices() const;
  // Uid of the first device within the cap whose whole Name is "#" +
  // `number_text`; empty when none.
  std::string UidOfNumber(std::string_view number_text) const;

  // Fields of Name. A non-empty uid first locates its device; then the
  // current device's field, empty when there is no current device.
  std::string GetDevName(std::string_view uid);
  std::string GetDevDesk(std::string_view uid);
  std::string GetDevLogin(std::string_view uid);
  std::string GetDevPassword(std::string_view uid);
  std::string GetDevMenu(std::string_view uid);

  // The expected order number as decimal text after the monthly reset (a new
  // month sets DishCount 2, clears Missing and saves all); "0" when not found.
  // A handset number's numbers never start again within a month: a device
  // that gets the number (registered again, another device given it, a new
  // month begun with numbers already sent) continues after the highest one
  // the number sent this month, here and at every SaveAll and AddDevice.
  std::string NextDishCount(std::string_view uid);
  // Raises the number the device of `uid` expects next above `used.running`
  // and the gateway's number given last to `used.gateway` (what the
  // back-end recorded for its handset), after NextDishCount's monthly reset;
  // SaveCurrent records them. Nothing when the device is not found.
  void RaiseCounts(std::string_view uid, const gate::UsedNumbers& used);
  // RaiseCounts for every device, by the handset its terminal number names
  // (what the back-end wrote before it started the gateway); the list is
  // written when a count moved. No device is current after it. Throws
  // IoError.
  void RaiseCountsOfHandSets(const std::map<int, gate::UsedNumbers>& used);
  // Checks and records an order number of the current device; false when the
  // number was used already or is far above the count (which then stays).
  // The rules: request_numbering.h. Throws std::logic_error without a
  // current device.
  bool CheckOrderNumber(std::string_view order_number);

  using KeyDay = gateway::data::KeyDay;
  // For the request of the current device with running number `number`:
  // the day it was first sent (today, recorded now, when it is new to the
  // count), or the refusal of a number that cannot have its key
  // (request_numbering.h). Recorded as the order numbers are, by
  // SaveCurrent. Throws std::logic_error without a current device.
  KeyDay FirstSending(std::int64_t number);
  // For a request of the current device without a running number, known by
  // `fingerprint` (letters and digits; what a sending of it again repeats)
  // and sent with request number `seq`: the number the gateway gave it and
  // the day, or the next number of the month and today when it was not sent
  // within the kept days, nor before the handheld began counting its
  // requests anew. Recorded by SaveCurrent. Throws std::logic_error without
  // a current device.
  KeyDay GatewayNumber(std::string_view fingerprint, std::string_view seq = {});
  // Notes the request number `seq` of a request of the current device (a
  // number, else nothing). A `login` with a lower number than the device's
  // earlier requests tells that the handheld began counting anew (it was
  // started again): what it sent before is never sent again with these
  // numbers, and GatewayNumber knows none of it from then on.
  void NoteRequestNumber(std::string_view seq, bool login);

  // The order numbers and sendings of the current device as they stand
  // before a request numbers itself: RollBackNumbering gives them back when
  // the request is refused before it goes (it moves no count), and
  // CommitNumbering keeps what it did. One mark at a time; nothing without a
  // current device.
  struct NumberingMark {
    std::string uid;  // empty: no current device
    std::int32_t dish_count = 0;
    std::int32_t gate_count = 0;
    std::string missing;
    std::string date;
    std::size_t sent_added = 0;
    std::size_t gate_added = 0;
    std::int64_t high_seq = -1;
  };
  NumberingMark MarkNumbering();
  void RollBackNumbering(const NumberingMark& mark);
  void CommitNumbering(const NumberingMark& mark);

  // How long a password a login had refused is kept (LoginCheck).
  static constexpr std::chrono::seconds kLoginCheckKept{60};
  // The checks kept, of the last kLoginCheckKept, oldest first.
  std::vector<LoginCheck> LoginChecks() const;
  // Keeps `check` (in the journal; durable with the current device's next
  // sync, which the reply waits for). Throws IoError.
  void RecordLoginCheck(LoginCheck check);

  // OpenUid of the current device. Throw std::logic_error without one.
  std::string GetOpenUid() const;
  void SetOpenUid(std::string_view open_uid);

  // PendingReply of the device of `uid` (located as by the getters); empty /
  // nothing when not found.
  std::string GetPendingReply(std::string_view uid);
  void SetPendingReply(std::string_view uid, std::string_view reply);

  // The bytes of `text` in standard Base64, without line breaks.
  static std::string MimeEncode(const platform::text::GbkText& text);

 private:
  struct Document;
  struct Journal;
  // The order numbers of a device as its record and the list file hold them.
  struct Recorded {
    std::string state;    // OrderStateOf: the counts
    std::string binding;  // BindingOf
    JournalSync sync;     // of its last journal record
  };
  // The list file's name: resolved at each load, and on the first use after
  // the folder or the account changed.
  std::string ListFilePath() const;
  std::string ResolveListFilePath() const;
  // Every device's order numbers as the document holds them, which the list
  // file (and its journal) hold after a load or, `written`, a full write.
  void RememberStoredStates(bool written);
  std::string JournalFilePath() const;
  std::string GoodCopyPath() const;
  LoadOutcome Load(bool write_back);
  void TellSameHandSetNotices();
  bool ChangedOnDisk() const;
  // Reads the file again; devices found in both keep their memory-only
  // fields and, with `keep_order_state`, their order numbers.
  void MergeFromFile(bool keep_order_state);
  void WriteMerged();
  // The order numbers of `device` into its row of the document, with its
  // sendings (their whole text: for a full write) or without.
  void StoreOrderState(const Mobile& device, bool with_sendings);
  // The rows of devices no longer registered, kept beside the rows (their
  // sendings and binding) for a registration of the UID again; and what
  // such a row gives the device `device` registered again.
  void KeepRemovedDevices();
  void RestoreRemovedDevice(Mobile& device);
  // Appends `record` to the journal; false when it does not fit (the list
  // is to be written whole). `sync` becomes what makes it durable.
  bool AppendRecord(const std::string& record, JournalSync& sync);
  void DropOldLoginChecks();
  // The numbers of every device and row of this month into the document's
  // record of what each handset number used, then every device raised to
  // its handset number's (the rows are about to be rebuilt).
  void KeepHandSetNumbers();
  // `device` (of this month) continues after what its handset number used
  // this month: the record, the other devices, and its own running numbers
  // first sent on `numbers_since` (yyyymmdd) or later and the gateway's
  // numbers it sent since yesterday.
  void ContinueHandSetNumbers(Mobile& device,
                              std::string_view numbers_since) const;
  std::string NameField(std::string_view uid, int field);
  std::string CurrentMonth() const;
  const platform::secret::SecretBox& Box();
  std::string NameForFile(Mobile& device);
  void WriteDocument();

  std::string folder_;
  const platform::core::Clock& clock_;
  std::vector<Mobile> items_;
  int cur_index_ = -1;
  int max_count_ = 1000;
  std::string account_ = "0";
  std::vector<std::string> local_addresses_;
  std::unique_ptr<Document> document_;
  std::unique_ptr<platform::secret::SecretBox> box_;
  std::unique_ptr<Journal> journal_;  // the journal file, kept open
  std::function<int(int fd)> journal_sync_;
  // By uid: the order numbers on disk, which SaveCurrent need not record
  // again.
  std::unordered_map<std::string, Recorded> recorded_;
  // The resolved ListFilePath and the folder and file name it is of.
  mutable std::string list_path_;
  mutable std::string list_path_of_;
  // The list file as this registry last read or wrote it: its resolved
  // name (empty before the first) and its stamp then.
  std::string known_path_;
  platform::files::FileStamp known_stamp_;
  std::string load_problem_;
  std::vector<std::string> same_hand_set_notices_;  // of the last load
  std::vector<LoginCheck> login_checks_;            // oldest first
  std::function<void(const std::string&)> problem_log_;
  // Scopes of several threads (the close's save beside a request's) follow
  // one another; one thread's scopes nest.
  std::recursive_mutex scope_mutex_;
  int lock_depth_ = 0;
  std::unique_ptr<platform::files::FileLock> lock_;
};

// The main registry, created empty on first use (loaded by the start-up).
TMobileMgr& GetMobileMgr();
// The relay registry over the same file, created with MaxCount 1000.
TMobileMgr& GetRelayMobileMgr();

}  // namespace gateway::data
