// FakeCupsServer: a CUPS server on loopback for tests, speaking IPP through
// libcups's own server-side calls. It has the queues it is given, takes
// Create-Job, Send-Document and Cancel-Job, and keeps what each job received.
// Serves one connection at a time on its own thread; the accessors may be
// called from any thread.
#pragma once

#include <cups/cups.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace platform::print {

// A Run thread accepts one loopback connection at a time and passes each IPP request to Answer.
// Answer changes jobs_ under lock_ and signals ended_, which WaitForJobs waits on.
class FakeCupsServer {
 public:
  // A job's id is its index in jobs_ plus one.
  struct Job {
    std::string resource;  // "/printers/pxqt"
    std::string name;      // job-name
    std::string format;    // document-format of the document
    std::string bytes;
    // Set only by a Send-Document that was not refused.
    bool complete = false;  // the document arrived
    bool cancelled = false;
  };

  // `refuse_documents`: every Send-Document fails, as a queue that breaks
  // down after the job was created.
  explicit FakeCupsServer(std::set<std::string> queues,
                          bool refuse_documents = false)
      : queues_(std::move(queues)), refuse_documents_(refuse_documents) {
    // The address stays zeroed apart from family and host, so port 0 is bound and the kernel picks
    // a free port, which getsockname then reads back.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // Started last, so Run only sees a socket that is already bound and listening.
    thread_ = std::thread([this] { Run(); });
  }
  // Shutting down the listener makes httpAcceptConnection return null, so Run ends. If a
  // connection is being served, join waits until that client stops sending.
  ~FakeCupsServer() {
    ::shutdown(listener_, SHUT_RDWR);  // wakes the accept
    thread_.join();
    ::close(listener_);
  }

  std::uint16_t port() const { return port_; }

  // The jobs so far, once `count` jobs have ended (completed or cancelled)
  // or `within` has passed.
  std::vector<Job> WaitForJobs(
      std::size_t count,
      std::chrono::milliseconds within = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> hold(lock_);
    // A count of 0 returns at once. On timeout the jobs are returned anyway, so callers check the
    // size themselves.
    ended_.wait_for(hold, within, [&] { return EndedJobs() >= count; });
    return jobs_;
  }

 private:
  std::size_t EndedJobs() const {
    std::size_t ended = 0;
    // A job both completed and cancelled counts once. The caller holds lock_.
    for (const Job& job : jobs_) ended += job.complete || job.cancelled;
    return ended;
  }

  void Run() {
    for (;;) {
      // Null once the listener is shut down or fails, and that ends the thread.
      http_t* http = httpAcceptConnection(listener_, 1);
      if (http == nullptr) return;
      Serve(http);
      httpClose(http);
    }
  }

  void Serve(http_t* http) {
    // Serves request after request on a kept-alive connection until a read is not a POST or an
    // error occurs.
    for (;;) {
      char resource[256];
      if (httpReadRequest(http, resource, sizeof resource) != HTTP_STATE_POST) {
        return;  // closed, or not IPP
      }
      http_status_t status;
      while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
      }
      if (status != HTTP_STATUS_OK) return;
      // A client that asked for 100 Continue holds its body back until it gets one, so this reply
      // must come before the body is read.
      if (httpGetExpect(http) == HTTP_STATUS_CONTINUE) {
        httpWriteResponse(http, HTTP_STATUS_CONTINUE);
      }
      ipp_t* request = ippNew();
      ipp_state_t state;
      // Reads attributes until IPP_STATE_DATA. Whatever is left of the body is the document, which
      // is empty for Create-Job and Cancel-Job.
      while ((state = ippRead(http, request)) != IPP_STATE_DATA) {
        if (state == IPP_STATE_ERROR) {
          ippDelete(request);
          return;
        }
      }
      std::string document;
      char buffer[4096];
      ssize_t got;
      while ((got = httpRead2(http, buffer, sizeof buffer)) > 0) {
        document.append(buffer, static_cast<std::size_t>(got));
      }
      // Answer sets a status only for errors, so the other operations keep the status this
      // response starts with.
      ipp_t* response = ippNewResponse(request);
      Answer(resource, request, document, response);
      httpClearFields(http);
      httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
      // A fixed length lets the client find the end of the response while the connection stays
      // open.
      httpSetLength(http, ippLength(response));
      httpWriteResponse(http, HTTP_STATUS_OK);
      while ((state = ippWrite(http, response)) != IPP_STATE_DATA) {
        if (state == IPP_STATE_ERROR) break;
      }
      ippDelete(request);
      ippDelete(response);
    }
  }

  // The first value of the attribute, whatever its tag; "" when the attribute is absent or has no
  // text.
  static std::string Text(ipp_t* ipp, const char* name) {
    ipp_attribute_t* attribute = ippFindAttribute(ipp, name, IPP_TAG_ZERO);
    const char* text =
        attribute != nullptr ? ippGetString(attribute, 0, nullptr) : nullptr;
    return text != nullptr ? text : "";
  }

  void Answer(const std::string& resource, ipp_t* request,
              const std::string& document, ipp_t* response) {
    std::lock_guard<std::mutex> hold(lock_);
    // "/printers/pxqt" gives "pxqt". A resource with no slash gives npos + 1 = 0, so the whole
    // string is used.
    const std::string queue = resource.substr(resource.rfind('/') + 1);
    ipp_attribute_t* id_attribute =
        ippFindAttribute(request, "job-id", IPP_TAG_INTEGER);
    // A missing job-id gives 0, which is outside 1..size and so ends in NOT_FOUND.
    const int id = id_attribute != nullptr ? ippGetInteger(id_attribute, 0) : 0;
    switch (ippGetOperation(request)) {
      case IPP_OP_CREATE_JOB:
        if (queues_.count(queue) == 0) {
          ippSetStatusCode(response, IPP_STATUS_ERROR_NOT_FOUND);
          return;
        }
        jobs_.push_back(
            Job{resource, Text(request, "job-name"), "", "", false, false});
        // The size after push_back, so the first job gets id 1.
        ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id",
                      static_cast<int>(jobs_.size()));
        ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state",
                      IPP_JSTATE_PENDING);
        return;
      case IPP_OP_SEND_DOCUMENT:
        // An unknown id breaks out of the switch into the NOT_FOUND status below.
        if (id < 1 || id > static_cast<int>(jobs_.size())) break;
        // The job stays neither complete nor cancelled until the client's Cancel-Job ends it.
        if (refuse_documents_) {
          ippSetStatusCode(response, IPP_STATUS_ERROR_INTERNAL);
          return;
        }
        jobs_[id - 1].format = Text(request, "document-format");
        jobs_[id - 1].bytes = document;
        jobs_[id - 1].complete = true;
        // Waiters wake only after Answer releases lock_.
        ended_.notify_all();
        return;
      case IPP_OP_CANCEL_JOB:
        if (id < 1 || id > static_cast<int>(jobs_.size())) break;
        // The queue is not checked, and cancelling a completed job leaves complete set.
        jobs_[id - 1].cancelled = true;
        ended_.notify_all();
        return;
      default:
        ippSetStatusCode(response, IPP_STATUS_ERROR_OPERATION_NOT_SUPPORTED);
        return;
    }
    ippSetStatusCode(response, IPP_STATUS_ERROR_NOT_FOUND);
  }

  const std::set<std::string> queues_;
  const bool refuse_documents_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  // Guards jobs_. queues_ and refuse_documents_ are const and are read without it.
  std::mutex lock_;
  std::condition_variable ended_;
  std::vector<Job> jobs_;
  std::thread thread_;
};

}  // namespace platform::print
