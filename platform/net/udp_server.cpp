/*
 * Runs a UDP server on one thread. Start binds a UdpSocket as the options say, stores it in State
 * and starts a thread that runs Loop. Loop waits in Receive with no limit and passes each
 * datagram, together with the socket, to the handler. Any exception from Receive or from the
 * handler goes to on_error, and the loop goes on. Stop sets stopping, interrupts the waiting
 * Receive, joins the thread and then drops the socket. The thread works only through State.
 */
#include "platform/net/udp_server.h"

#include <atomic>
#include <optional>
#include <thread>
#include <utility>

namespace platform::net {

struct UdpServer::State {
  UdpServerOptions options;
  Handler handler;
  ErrorHandler on_error;
  std::optional<UdpSocket> socket;
  std::thread thread;
  std::atomic<bool> stopping{false};

  void Report(const std::string& what) {
    if (!on_error) return;
    try {
      on_error(what);
    } catch (...) {
      // A failing reporter must not end the server.
    }
  }

  void Loop() {
    while (!stopping) {
      try {
        const std::optional<Datagram> datagram = socket->Receive();
        if (!datagram) continue;  // Interrupt: the loop condition decides
        handler(*datagram, *socket);
      } catch (const std::exception& error) {
        Report(error.what());
      } catch (...) {
        Report("unknown error");
      }
    }
  }
};

UdpServer::UdpServer(UdpServerOptions options, Handler handler,
                     ErrorHandler on_error)
    : state_(std::make_unique<State>()) {
  state_->options = options;
  state_->handler = std::move(handler);
  state_->on_error = std::move(on_error);
}

UdpServer::~UdpServer() { Stop(); }

void UdpServer::Start() {
  State& s = *state_;
  // A second Start while the thread is running does nothing.
  if (s.thread.joinable()) return;
  UdpSocket socket = UdpSocket::Bind(s.options.port, s.options.loopback_only);
  if (s.options.broadcast) socket.EnableBroadcast();
  if (s.options.receive_buffer > 0)
    socket.SetReceiveBuffer(s.options.receive_buffer);
  s.socket.emplace(std::move(socket));
  // Reset here so that a Start after Stop runs its loop again.
  s.stopping = false;
  s.thread = std::thread([&s] { s.Loop(); });
}

void UdpServer::Stop() {
  State& s = *state_;
  if (!s.thread.joinable()) return;
  s.stopping = true;
  // Interrupt makes the blocked Receive return nullopt, so Loop gets back to its condition and
  // sees stopping.
  s.socket->Interrupt();
  s.thread.join();
  // Dropping the socket closes it; port() and receive_buffer() return 0 after this.
  s.socket.reset();
}

std::uint16_t UdpServer::port() const {
  return state_->socket ? state_->socket->local_port() : 0;
}

int UdpServer::receive_buffer() const {
  return state_->socket ? state_->socket->receive_buffer() : 0;
}

}  // namespace platform::net
