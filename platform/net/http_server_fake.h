// FakeHttpServer: a plain HTTP peer on loopback for tests (payment and
// short-URL platforms). Reads each request (head and Content-Length body),
// hands it to the test's answer function and sends the answer with
// "Connection: close". Every request is kept. Tests only; its methods may be
// called from any thread, the answer function runs on connection threads.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/net/tcp_server.h"

namespace platform::net {

class FakeHttpServer {
 public:
  struct Request {
    std::string method;  // "GET", "POST"
    std::string target;  // path and query as sent
    std::string body;
  };
  struct Answer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json; charset=utf-8";
  };
  using AnswerFn = std::function<Answer(const Request&)>;

  explicit FakeHttpServer(AnswerFn answer)
      : answer_(std::move(answer)),
        server_(TcpServerOptions{0, true, 30, 16},
                [this](TcpStream& connection) { Serve(connection); }) {
    server_.Start();
  }

  std::uint16_t port() const { return server_.port(); }
  // "http://127.0.0.1:PORT".
  std::string address() const {
    return "http://127.0.0.1:" + std::to_string(port());
  }

  std::vector<Request> requests() const {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
  }

 private:
  void Serve(TcpStream& connection) {
    std::string bytes;
    char buffer[4096];
    std::size_t head_end = std::string::npos;
    std::size_t body_length = 0;
    while (head_end == std::string::npos ||
           bytes.size() < head_end + 4 + body_length) {
      const std::optional<std::size_t> got = connection.Receive(buffer);
      if (!got || *got == 0) return;
      bytes.append(buffer, *got);
      if (head_end == std::string::npos &&
          (head_end = bytes.find("\r\n\r\n")) != std::string::npos) {
        std::smatch length;
        const std::string head = bytes.substr(0, head_end);
        if (std::regex_search(
                head, length,
                std::regex("Content-Length: *([0-9]+)", std::regex::icase))) {
          body_length = std::stoul(length[1]);
        }
      }
    }
    Request request;
    const std::size_t space = bytes.find(' ');
    const std::size_t second = bytes.find(' ', space + 1);
    request.method = bytes.substr(0, space);
    request.target = bytes.substr(space + 1, second - space - 1);
    request.body = bytes.substr(head_end + 4, body_length);
    {
      std::lock_guard<std::mutex> hold(lock_);
      requests_.push_back(request);
    }
    const Answer answer = answer_(request);
    connection.SendAll(
        "HTTP/1.1 " + std::to_string(answer.status) +
        " Answer\r\nContent-Type: " + answer.content_type +
        "\r\nContent-Length: " + std::to_string(answer.body.size()) +
        "\r\nConnection: close\r\n\r\n" + answer.body);
  }

  AnswerFn answer_;
  mutable std::mutex lock_;
  std::vector<Request> requests_;
  TcpServer server_;  // last: stopped before the members it uses go
};

}  // namespace platform::net
