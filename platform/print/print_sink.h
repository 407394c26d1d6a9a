// Where the jobs of a printer go on this computer: a CUPS queue (raw), a
// printer on TCP (port 9100), a device file, or a folder that receives each
// job as a file (tests). Parsed from a setting; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform::print {

enum class SinkKind { kCups, kTcp, kDevice, kFolder };

// Whether a printer on TCP answers the ESC/POS real-time status, as its
// route says ("status=auto|yes|no"): learnt from what it does, known to
// answer, known not to.
enum class StatusAnswer { kAuto, kYes, kNo };

struct PrintSink {
  SinkKind kind = SinkKind::kCups;
  // kCups: the queue; kTcp: the host (name or address); kDevice: the device
  // file; kFolder: the folder.
  std::string target;
  // kCups: the CUPS server's host ("" = this computer's default server);
  // unused otherwise.
  std::string server;
  // kCups: the server's port (0 = the default); kTcp: the printer's port.
  std::uint16_t port = 0;
  // kTcp: whether the printer answers the status; kAuto otherwise.
  StatusAnswer status = StatusAnswer::kAuto;

  friend bool operator==(const PrintSink&, const PrintSink&) = default;
};

// Reads a sink setting, relative paths taken inside `base_dir`:
//   "cups:QUEUE"  "cups:QUEUE@HOST"  "cups:QUEUE@HOST:PORT"
//   "tcp:HOST"  "tcp:HOST:PORT"  "tcp:[IPV6]:PORT"  (port 9100 by default)
//   "device:/dev/usb/lp0"   "folder:PATH"
// A "tcp:" setting may end in " status=auto", " status=yes" or " status=no"
// (auto when it does not). Failure with the reason for anything else, a
// queue or host with blanks, slashes or control bytes, a port outside
// 1-65535, or a status on a sink that is not on TCP.
[[nodiscard]] core::Result<PrintSink> ParsePrintSink(
    std::string_view setting, const std::filesystem::path& base_dir);

// A plain CUPS queue name: printable ASCII without blank, '/', '\', '#' or
// '@', at most 127 bytes.
bool IsQueueName(std::string_view name);

// A host name or address as a printer's computer is named: letters, digits,
// '.', '-', '_' and ':' (IPv6), at most 255 bytes, not empty.
bool IsHostName(std::string_view host);

// How long a printer on TCP may take to take a job.
inline constexpr std::chrono::milliseconds kTcpJobTime{15000};
// How long it is given to answer the ESC/POS real-time status.
inline constexpr std::chrono::milliseconds kStatusAnswerTime{500};
// How long, in all, a job that a printer has whole but neither answers nor
// ends is waited on (its connection kept open) before it counts as taken.
inline constexpr std::chrono::milliseconds kTcpKeptOpenTime{120000};

// The times a job to a printer on TCP is given: to be taken, from the
// connection's start; to answer the status asked before the job, and the
// one asked behind it, counted once the printer acknowledged every byte;
// to end a connection kept open for the job's next attempts, from its first
// attempt's end (see SendToSink).
struct TcpTimes {
  // A job time alone, as most callers give it.
  template <class Rep, class Period>
  TcpTimes(std::chrono::duration<Rep, Period> job_time)  // NOLINT(implicit)
      : job(std::chrono::duration_cast<std::chrono::milliseconds>(job_time)) {}
  TcpTimes() = default;

  std::chrono::milliseconds job = kTcpJobTime;
  std::chrono::milliseconds status_before = kStatusAnswerTime;
  std::chrono::milliseconds status_after = kStatusAnswerTime;
  std::chrono::milliseconds kept_open = kTcpKeptOpenTime;
};

enum class SinkStatus {
  kSent,          // every byte accepted
  kNotConnected,  // the printer could not be opened; nothing was sent
  kFailed,        // opened, but the job did not go through
};

struct SinkResult {
  SinkStatus status = SinkStatus::kFailed;
  // The reason when not sent; when sent, a doubt worth a log line ("" for
  // none): a printer on TCP that took every byte but gave no status after.
  std::string detail;
  // Sent to a printer on TCP heard to answer the status that took this job
  // without answering it: from now on it is served as one that does not
  // (another printer at its address, say). Told once.
  bool stopped_answering = false;
};

// A job's own name that a sink may keep with it, so that a job sent again
// (after a crash between the sink's acceptance and the sender's note of it)
// is recognised: 1-64 ASCII letters, digits and '-'.
bool IsJobId(std::string_view job_id);

// Sends one job to `sink`. A folder receives it as the file "NNNNNN.prn"
// (the next number after the highest there), complete or not at all; with a
// `job_id` as "NNNNNN-JOBID.prn", and a job whose id a file there already
// carries is taken as sent without a second copy. The folder's new name is
// on disk before kSent is answered. The folder's numbers and ids are read
// once per process, again only when the folder is replaced or its time says
// that another process changed it since this one's last job (a change
// within the same tick of the file system's clock may go unseen: that
// process's job and this one's may then share a number, under their own
// names). That first reading removes the hidden temporaries ".job-XXXXXX"
// a killed process left there. A job id that is not IsJobId fails.
//
// A printer on TCP is asked the ESC/POS real-time status before each job
// (unless its route says it does not answer it) and given
// `tcp.status_before` (half a second) to answer; one that reports paper
// end, an open cover or an error is not sent the job. It is asked again
// right behind the job (unless the job asks it itself), and an answer to
// either question that reports a fault before the job is taken fails it,
// the printer first told to clear its buffers; any answer, also a late one,
// marks a printer whose route leaves it to be learnt as one that answers.
// It has taken the job (kSent) only when, within `tcp.job` of the
// connection's start:
//  - one that answered before the job answers the status asked after it,
//    with no fault (it has read every byte before that question), or, when
//    it gives no answer within `tcp.status_after` (half a second) of every
//    byte's acknowledgement, has acknowledged every byte (kSent with the
//    doubt);
//  - one that gave no answer before it has acknowledged every byte and
//    gave no fault within `tcp.status_after` after that (kSent with the
//    doubt when it answered late), except one heard to answer before (in
//    this run or an earlier one, or whose route says it answers): it may
//    have stopped reading, and its job is taken only once it has read it to
//    its end and closed the connection as a printer does at the end of a
//    job (then stopped_answering: it is now served as one that does not
//    answer, unless an answer came late), or, when its route says it
//    answers, not at all. Such a job that the printer has whole (every byte
//    and the job's end acknowledged) but did not end within `tcp.job` is
//    kFailed with its connection kept open: sent again with the same
//    `job_id`, it is not sent anew but waited for on that connection, as
//    the printer may print it still (a printer that keeps the connection
//    after a job, or one that reads again); kept connections are reset when
//    the process ends. Waited for `tcp.kept_open` in all (from the end of
//    the attempt that first kept it), it is then kSent with the doubt and
//    stopped_answering, its connection ended in order (a printer that
//    reads again still prints it once).
// Any other outcome after the connection is kFailed, and the connection is
// reset so that the bytes it still held never reach the printer. A `stop`
// asked for ends the job at once in the same way (kFailed, or kNotConnected
// while it connects), unless the printer has acknowledged every byte of a
// job it would have taken on that alone: its answer is then still waited
// for, up to half a second. Never throws.
SinkResult SendToSink(const PrintSink& sink, std::string_view document_name,
                      std::string_view bytes, std::string_view job_id = {},
                      TcpTimes tcp = {}, std::stop_token stop = {});

}  // namespace platform::print
