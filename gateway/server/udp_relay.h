// UdpRelay (`UDPServer`): datagrams that arrive on the gateway's port and
// name a device number between their first two ':' are rewritten with that
// device's uid and broadcast to port 17992 of the sender's /24 network.
// Start and Stop from the main thread; datagrams are handled on the relay's
// own thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace gateway::data {
class TMobileMgr;
}
namespace platform::net {
class UdpServer;
}

namespace gateway::server {

class ServerConsole;

inline constexpr std::uint16_t kRelayTargetPort = 17992;

// The rewritten datagram for `datagram` (GBK bytes): the part before its first
// '>', ":", the uid and ">"; nullopt when it has no two ':' or `uid_of_number`
// knows no uid for the number between them.
std::optional<std::string> RelayText(
    std::string_view datagram,
    const std::function<std::string(std::string_view number)>& uid_of_number);

// The /24 broadcast address of `sender` ("192.168.1.20" -> "192.168.1.255");
// nullopt for an address without three dots.
std::optional<std::string> BroadcastTarget(std::string_view sender);

struct UdpRelayOptions {
  std::uint16_t port = 7990;  // 0: a free port (tests)
  std::uint16_t target_port = kRelayTargetPort;
  bool loopback_only = false;
};

class UdpRelay {
 public:
  // `relay_devices` is read on the relay's thread only; it and `console`
  // must outlive the relay.
  UdpRelay(UdpRelayOptions options, gateway::data::TMobileMgr& relay_devices,
           ServerConsole& console);
  UdpRelay(const UdpRelay&) = delete;
  UdpRelay& operator=(const UdpRelay&) = delete;
  ~UdpRelay();

  // Binds and starts. Throws platform::net::NetError.
  void Start();
  void Stop();

  std::uint16_t port() const;
  int receive_buffer() const;

 private:
  UdpRelayOptions options_;
  gateway::data::TMobileMgr& relay_devices_;
  ServerConsole& console_;
  std::unique_ptr<platform::net::UdpServer> server_;
};

}  // namespace gateway::server
