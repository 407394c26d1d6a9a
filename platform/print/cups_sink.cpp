// Raw jobs through CUPS: the queue is given the bytes as they are
// ("application/vnd.cups-raw"), so no filter touches the ESC/POS commands.
#include <cups/cups.h>

#include <memory>
#include <string>

#include "platform/print/print_sink_internal.h"

namespace platform::print::internal {
namespace {

constexpr int kConnectMilliseconds = 5000;

struct HttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};

std::string CupsReason() {
  const char* reason = cupsLastErrorString();
  return reason != nullptr ? reason : "unknown CUPS error";
}

// Create-Job on the queue itself. (cupsCreateJob first looks the queue up as
// a destination, which fails on a server that names itself differently from
// how it was reached.) Returns the job id, 0 when refused.
int CreateJob(http_t* http, const std::string& queue,
              const std::string& title) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr,
                   "localhost", ippPort(), "/printers/%s", queue.c_str());
  ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name",
               nullptr, cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr,
               title.c_str());
  const std::string resource = "/printers/" + queue;
  ipp_t* response = cupsDoRequest(http, request, resource.c_str());  // frees
  int job = 0;
  if (response != nullptr && cupsLastError() <= IPP_STATUS_OK_CONFLICTING) {
    ipp_attribute_t* id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER);
    if (id != nullptr) job = ippGetInteger(id, 0);
  }
  ippDelete(response);
  return job;
}

}  // namespace

SinkResult SendToCups(const PrintSink& sink, std::string_view document_name,
                      std::string_view bytes) {
  // An own connection per job: the default one of libcups is per thread and
  // would keep a socket open between jobs.
  const std::string server = sink.server.empty() ? cupsServer() : sink.server;
  const int port = sink.port != 0 ? sink.port : ippPort();
  std::unique_ptr<http_t, HttpClose> http(
      httpConnect2(server.c_str(), port, nullptr, AF_UNSPEC, cupsEncryption(),
                   1, kConnectMilliseconds, nullptr));
  const std::string queue_text = sink.target + " on " + server;
  if (!http) {
    return {SinkStatus::kNotConnected,
            "cannot reach the CUPS server for " + queue_text};
  }
  const std::string title(document_name);
  const char* queue = sink.target.c_str();
  const int job = CreateJob(http.get(), sink.target, title);
  if (job == 0) {
    return {SinkStatus::kNotConnected,
            "cannot open " + queue_text + ": " + CupsReason()};
  }
  auto fail = [&](const std::string& what) {
    const std::string reason = CupsReason();
    cupsCancelJob2(http.get(), queue, job, 0);
    return SinkResult{SinkStatus::kFailed, what + " job " +
                                               std::to_string(job) + " of " +
                                               queue_text + ": " + reason};
  };
  if (cupsStartDocument(http.get(), queue, job, title.c_str(), CUPS_FORMAT_RAW,
                        1) != HTTP_STATUS_CONTINUE) {
    return fail("cannot start");
  }
  if (!bytes.empty() &&
      cupsWriteRequestData(http.get(), bytes.data(), bytes.size()) !=
          HTTP_STATUS_CONTINUE) {
    return fail("cannot write");
  }
  if (cupsFinishDocument(http.get(), queue) != IPP_STATUS_OK) {
    return fail("cannot finish");
  }
  return {SinkStatus::kSent, {}};
}

}  // namespace platform::print::internal
