/*
 * Builds the registry XML with pugixml, one row per RegisteredHandheld in the given order. It
 * saves the XML as UTF-8 text, converts that to UTF-16LE and writes it through an atomic file
 * write.
 */
#include "tools/handheld_registry.h"

#include <pugixml.hpp>
#include <sstream>

#include "platform/files/atomic_file.h"
#include "platform/text/utf16.h"

namespace tools {

void WriteHandheldRegistry(const std::filesystem::path& app_dir,
                           const std::vector<RegisteredHandheld>& handhelds,
                           int account, const std::string& logged_in_from) {
  pugi::xml_document doc;
  pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "GBK";
  pugi::xml_node data = doc.append_child("vorlink").append_child("data");
  for (const RegisteredHandheld& handheld : handhelds) {
    pugi::xml_node row = data.append_child("row");
    row.append_attribute("id") = handheld.id;
    row.append_attribute("uid") = handheld.uid.c_str();
    row.append_attribute("prouid") = "";
    row.append_attribute("name") = handheld.terminal.c_str();
    // An empty month starts the device's counter anew at 2.
    row.append_attribute("DishCount") = 2;
    row.append_attribute("Date") = "";
    if (!logged_in_from.empty()) {
      // Without a place the attribute is left out entirely rather than written empty.
      row.append_attribute("LoginPlace") = logged_in_from.c_str();
    }
  }
  std::ostringstream text;
  doc.save(text, "", pugi::format_raw, pugi::encoding_utf8);
  // Account 3 gives "zqlist3.dat"; an empty list still writes a data element with no rows.
  platform::files::WriteFileAtomically(
      app_dir / ("zqlist" + std::to_string(account) + ".dat"),
      platform::text::Utf8ToUtf16Le(text.str()));
}

}  // namespace tools
