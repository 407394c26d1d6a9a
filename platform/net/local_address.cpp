/*
 * Lists the IPv4 addresses of the interfaces that are up by walking the getifaddrs chain. Loopback
 * interfaces are gathered apart and appended after the others. PrimaryIpv4Address then takes the
 * first entry that does not begin with "127.".
 */
#include "platform/net/local_address.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

#include "platform/net/socket_internal.h"

namespace platform::net {

std::vector<std::string> LocalIpv4Addresses() {
  ifaddrs* interfaces = nullptr;
  // On failure the result is empty, and there is no chain to free.
  if (::getifaddrs(&interfaces) != 0) return {};
  std::vector<std::string> outside;
  std::vector<std::string> loopback;
  for (const ifaddrs* entry = interfaces; entry != nullptr;
       entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
        (entry->ifa_flags & IFF_UP) == 0) {
      continue;
    }
    std::vector<std::string>& list =
        (entry->ifa_flags & IFF_LOOPBACK) != 0 ? loopback : outside;
    const std::string address = internal::AddressText(entry->ifa_addr);
    if (std::find(list.begin(), list.end(), address) == list.end()) {
      list.push_back(address);
    }
  }
  ::freeifaddrs(interfaces);
  outside.insert(outside.end(), loopback.begin(), loopback.end());
  return outside;
}

std::string PrimaryIpv4Address() {
  for (const std::string& address : LocalIpv4Addresses()) {
    if (address.rfind("127.", 0) != 0) return address;
  }
  return "127.0.0.1";
}

}  // namespace platform::net
