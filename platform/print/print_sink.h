// Where the jobs of a printer go on this computer: a CUPS queue (raw), a
// printer on TCP (port 9100), a device file, or a folder that receives each
// job as a file (tests). Parsed from a setting; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform::print {

enum class SinkKind { kCups, kTcp, kDevice, kFolder };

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

  friend bool operator==(const PrintSink&, const PrintSink&) = default;
};

// Reads a sink setting, relative paths taken inside `base_dir`:
//   "cups:QUEUE"  "cups:QUEUE@HOST"  "cups:QUEUE@HOST:PORT"
//   "tcp:HOST"  "tcp:HOST:PORT"  "tcp:[IPV6]:PORT"  (port 9100 by default)
//   "device:/dev/usb/lp0"   "folder:PATH"
// Failure with the reason for anything else, a queue or host with blanks,
// slashes or control bytes, or a port outside 1-65535.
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
// a killed process left there. A job id that is not IsJobId fails. A
// printer on TCP has taken the job (kSent) only when every byte has left
// this computer's send queue, acknowledged by the printer, within
// `tcp_job_time` of the connection's start, and, where the printer answers
// the ESC/POS real-time status (asked before the job and after it), it
// reports no paper end, open cover or error; a printer that reports one
// before the job is not sent it, one heard to answer before (also in an
// earlier run) that gives none before the job is not sent it either, and one
// that gives none after it has taken it (kSent, with the doubt in detail). Any
// other outcome after the connection is kFailed, and the connection is reset so
// that the bytes it still held never reach the printer. Never throws.
SinkResult SendToSink(const PrintSink& sink, std::string_view document_name,
                      std::string_view bytes, std::string_view job_id = {},
                      std::chrono::milliseconds tcp_job_time = kTcpJobTime);

}  // namespace platform::print
