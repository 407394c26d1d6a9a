/*
 * Relays device datagrams. RelayText builds the rewritten text from the device number between the
 * first two ':' and a uid lookup, and BroadcastTarget derives the sender's /24 broadcast address.
 * UdpRelay runs a UdpServer whose handler logs each datagram on the console's notice panel,
 * rewrites it, sends it to the target port of that broadcast address and logs the send or its
 * failure. The uid lookup turns the GBK number into text, asks the relay registry and turns the
 * uid back into GBK.
 */
#include "gateway/server/udp_relay.h"

#include <chrono>

#include "gateway/data/mobile_mgr.h"
#include "gateway/server/server_console.h"
#include "gateway/server/time_text.h"
#include "platform/net/udp_server.h"
#include "platform/text/control_bytes.h"
#include "platform/text/cp936.h"

namespace gateway::server {
namespace {

using platform::text::GbkText;

// Decodes GBK bytes and blanks their control bytes before the text goes to the console.
std::string Shown(std::string_view gbk) {
  return platform::text::BlankControlBytes(
      platform::text::FromGbk(GbkText(std::string(gbk))));
}

}  // namespace

std::optional<std::string> RelayText(
    std::string_view datagram,
    const std::function<std::string(std::string_view number)>& uid_of_number) {
  // For "a:12:b>c", first is 1 and second is 4, so the number is "12".
  const std::size_t first = datagram.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = datagram.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string uid =
      uid_of_number(datagram.substr(first + 1, second - first - 1));
  // An empty uid means the number belongs to no device, and the datagram is not relayed.
  if (uid.empty()) return std::nullopt;
  // The first '>' is searched from the start of the datagram. For "a:12:b>c" close is 6, giving
  // "a:12:b:U>". Without a '>' the prefix is empty, so "a:12:b" becomes ":U>".
  const std::size_t close = datagram.find('>');
  std::string text(close == std::string_view::npos ? std::string_view()
                                                   : datagram.substr(0, close));
  return text + ":" + uid + ">";
}

std::optional<std::string> BroadcastTarget(std::string_view sender) {
  std::size_t at = std::string_view::npos;
  std::size_t from = 0;
  for (int dot = 0; dot < 3; ++dot) {
    at = sender.find('.', from);
    if (at == std::string_view::npos) return std::nullopt;
    from = at + 1;
  }
  return std::string(sender.substr(0, at + 1)) + "255";
}

UdpRelay::UdpRelay(UdpRelayOptions options,
                   gateway::data::TMobileMgr& relay_devices,
                   ServerConsole& console)
    : options_(options), relay_devices_(relay_devices), console_(console) {}

UdpRelay::~UdpRelay() { Stop(); }

void UdpRelay::Start() {
  platform::net::UdpServerOptions udp;
  udp.port = options_.port;
  udp.loopback_only = options_.loopback_only;
  // Sending is enabled for broadcast because every target is a broadcast address.
  udp.broadcast = true;
  server_ = std::make_unique<platform::net::UdpServer>(
      udp,
      [this](const platform::net::Datagram& datagram,
             platform::net::UdpSocket& socket) {
        // One timestamp serves every line logged for this datagram.
        const auto now = std::chrono::system_clock::now();
        console_.AddNoticeLine(LongTimeText(now) + ", " +
                               datagram.from_address + " =>> " +
                               Shown(datagram.bytes));
        const std::optional<std::string> text =
            RelayText(datagram.bytes, [this](std::string_view number) {
              return platform::text::ToGbk(
                         relay_devices_.UidOfNumber(platform::text::FromGbk(
                             GbkText(std::string(number)))))
                  .bytes();
            });
        // A datagram without a known device or a broadcast target is dropped after only its
        // incoming line.
        if (!text) return;
        const std::optional<std::string> target =
            BroadcastTarget(datagram.from_address);
        if (!target) return;
        // A failed send becomes a notice line instead of leaving the handler as an exception.
        try {
          socket.SendTo(*target, options_.target_port, *text);
          console_.AddNoticeLine(LongTimeText(now) + ", " + *target +
                                 " <<= " + Shown(*text));
        } catch (const std::exception& error) {
          console_.AddNoticeLine(LongTimeText(now) + ", " + *target +
                                 " udp: " + error.what());
        }
      },
      [this](const std::string& what) {
        console_.AddNoticeLine(LongTimeText(std::chrono::system_clock::now()) +
                               " udp: " + what);
      });
  server_->Start();
}

void UdpRelay::Stop() {
  if (server_) server_->Stop();
}

// The accessors report 0 before Start, when there is no server yet.
std::uint16_t UdpRelay::port() const { return server_ ? server_->port() : 0; }
int UdpRelay::receive_buffer() const {
  return server_ ? server_->receive_buffer() : 0;
}

}  // namespace gateway::server
