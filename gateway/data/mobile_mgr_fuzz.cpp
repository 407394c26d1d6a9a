// libFuzzer target: the device registry file and a handheld request read
// through the positional XML access; any bytes must load or give an empty
// registry, never crash.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <string>

#include "gateway/data/mobile_mgr.h"
#include "gateway/data/temp_app_dir_fake.h"
#include "gateway/data/xml_nodes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const gateway::data::TempAppDir app_dir;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(app_dir.path() / "zqlist0.dat",
                std::ios::binary | std::ios::trunc)
      << bytes;
  gateway::data::TMobileMgr registry;
  registry.LoadFromFile();
  for (int i = 0; i < registry.Count(); ++i) {
    const std::string uid = registry.Items(i).Uid;
    (void)registry.GetDevMenu(uid);
    (void)registry.NextDishCount(uid);
    if (registry.CurIndex() >= 0) (void)registry.CheckOrderNumber(uid);
  }

  pugi::xml_document request;
  if (request.load_buffer(data, size, gateway::data::kXmlParseOptions)) {
    const pugi::xml_node root = request.first_child();
    for (int position = 0; position < 4; ++position) {
      (void)gateway::data::GetXmlChildText(root, position);
      (void)gateway::data::GetXmlChildAttr(
          gateway::data::GetXmlChildNode(root, 1), position, "UID");
    }
  }
  return 0;
}
