/*
 * Wraps pugixml so that missing nodes give null nodes or empty strings. Positional reads go
 * through GetXmlChildNode, which counts children of every kind from 1. NodeText then reads an
 * element's text or another node's value. Reads by name go through FindXmlChild.
 */
#include "gateway/data/xml_nodes.h"

namespace gateway::data {
namespace {

std::string NodeText(pugi::xml_node node) {
  if (!node) return "";
  // An element's text() is its first text or CDATA child; an element with no such child, such as
  // <waiter code="03"></waiter>, gives "".
  if (node.type() == pugi::node_element) return node.text().get();
  return node.value();  // text, CDATA, comment, processing instruction
}

}  // namespace

pugi::xml_node AddXmlChild(pugi::xml_node parent, std::string_view name,
                           std::string_view text) {
  if (!parent || name.empty()) return pugi::xml_node();
  // The std::string copies give pugixml the null-terminated names and texts it needs; string_views
  // need not end in a null.
  pugi::xml_node child = parent.append_child(std::string(name).c_str());
  if (child && !text.empty()) child.text().set(std::string(text).c_str());
  return child;
}

pugi::xml_node GetXmlChildNode(pugi::xml_node node, int position) {
  if (!node || position < 1) return pugi::xml_node();
  int index = 0;
  for (pugi::xml_node child : node.children()) {
    // Position 3 returns the third child, whether it is an element, text, comment or CDATA.
    if (++index == position) return child;
  }
  return pugi::xml_node();
}

std::string GetXmlChildText(pugi::xml_node node, int position) {
  return NodeText(GetXmlChildNode(node, position));
}

std::string GetXmlChildAttr(pugi::xml_node node, int position,
                            std::string_view attr_name) {
  const pugi::xml_node child = GetXmlChildNode(node, position);
  if (!child) return "";
  return child.attribute(std::string(attr_name).c_str()).value();
}

pugi::xml_node FindXmlChild(pugi::xml_node node, std::string_view name) {
  if (!node) return pugi::xml_node();
  return node.child(std::string(name).c_str());
}

std::string GetXmlChildValue(pugi::xml_node node, std::string_view name) {
  return NodeText(FindXmlChild(node, name));
}

}  // namespace gateway::data
