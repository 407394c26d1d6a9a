/*
 * Imports the dish pictures listed in an index file: each line gives a dish code and an address,
 * each address is fetched over HTTP and converted into that dish's picture files, and every
 * outcome goes to the "~import.txt" log. The log is removed first, so it holds only this run. A
 * failure on one line is logged and the loop goes on to the next.
 */
#include "gateway/menuboard/picture_import.h"

#include <exception>
#include <vector>

#include "gateway/data/app_dir.h"
#include "gateway/data/base_table.h"
#include "gateway/data/folder_files.h"
#include "gateway/data/month_log.h"
#include "gateway/menuboard/pad_pictures.h"
#include "gateway/pay/pay_time.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/net/http_client.h"
#include "platform/text/control_bytes.h"

namespace gateway::menuboard {
namespace {

using platform::text::GbkText;

// Splits on '\n' and drops one '\r' before it, so "a\r\n\r\nb" gives "a", "" and "b"; a last line
// without a newline still counts, a final newline adds no empty line, and an empty file gives no
// lines.
std::vector<GbkText> IndexLines(const std::filesystem::path& index_file) {
  const std::string bytes = platform::files::ReadFile(index_file);
  std::vector<GbkText> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::size_t stop = end;
    if (stop > start && bytes[stop - 1] == '\r') --stop;
    lines.push_back(GbkText(bytes.substr(start, stop - start)));
    start = end + 1;
  }
  return lines;
}

// One client serves the whole run; max_body_bytes caps each answer's body.
platform::net::HttpClient ImportClient(std::size_t max_body_bytes) {
  platform::net::HttpOptions options;
  options.connect_timeout = kImportConnectTimeout;
  options.read_timeout = kImportReadTimeout;
  options.total_timeout = std::chrono::minutes(2);
  options.max_body_bytes = max_body_bytes;
  options.headers = {"User-Agent: Mozilla/3.0 (compatible; Indy Library)",
                     "Accept: text/html, */*"};
  return platform::net::HttpClient(options);
}

}  // namespace

// The code and the address come from two fixed column ranges of the line, the address URL-encoded.
IndexLine ParseIndexLine(const GbkText& line) {
  return {gateway::data::TableField(line, 1, 8),
          platform::net::EncodeUrl(gateway::data::TableField(line, 9, 263))};
}

std::filesystem::path ImportPictures(const std::filesystem::path& index_file,
                                     const ImportSettings& settings,
                                     gateway::pay::TfrmWait& wait,
                                     const platform::core::Clock& clock) {
  const std::vector<GbkText> lines = IndexLines(index_file);
  wait.ShowWaiting("导入图片...");
  const std::filesystem::path log_path =
      platform::files::AppPath("~import.txt");
  // Removed before the first log line, so appending starts from an empty log.
  std::filesystem::remove(log_path);
  const std::string log_name = gateway::data::AppDir() + "~import.txt";
  const auto log = [&](const std::string& line) {
    gateway::data::AppendLogFile(log_name, line, clock);
  };
  log(gateway::pay::DateTimeText(clock) + " 导入图片");

  platform::net::HttpClient client = ImportClient(settings.max_body_bytes);
  const std::string total = std::to_string(lines.size());
  // n counts from 1 for the "n / total" wait text.
  for (std::size_t n = 1; n <= lines.size(); ++n) {
    const IndexLine entry = ParseIndexLine(lines[n - 1]);
    const std::string failed = "导入" + entry.address + " 失败 =>";
    // The code is checked before any fetch, so a bad code never builds a file path; control bytes
    // are blanked before logging.
    if (!gateway::data::IsPlainName(entry.code)) {
      log(failed + "菜品编号无效：" +
          platform::text::BlankControlBytes(entry.code));
      continue;
    }
    try {
      const platform::net::HttpResponse answer = client.Get(entry.address);
      if (answer.status < 200 || answer.status > 299) {
        log(failed + "HTTP " + std::to_string(answer.status));
        continue;
      }
      // A body of at most kMinPictureBytes is skipped without a log line.
      if (answer.body.size() <= kMinPictureBytes) continue;
      const ConvertResult result =
          ConvertPictureBytes(answer.body, DishPicturePaths(entry.code),
                              settings.picture_width, settings.thumb_width);
      if (result.ok) {
        // The wait text moves only on a saved picture.
        wait.SetWaitText("导入.." + std::to_string(n) + " / " + total);
        log("导入" + entry.address + " 完成=>" + entry.code + ".jpg");
      } else {
        log(failed + result.reason);
      }
    } catch (const std::exception& error) {
      log(failed + error.what());
    }
  }
  return log_path;
}

}  // namespace gateway::menuboard
