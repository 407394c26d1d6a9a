// Access to the nodes of a pugixml document by 1-based position or by name,
// as the handheld requests are read. Positions count every child node pugixml
// holds (elements, text, CDATA, and comments or processing instructions when
// the document was parsed with kXmlParseOptions, which keeps them); whitespace-
// only text between elements is not a node. Missing nodes, children and
// attributes give an empty text or a null node, never an error. Re-entrant;
// the node's document must not change meanwhile on another thread.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace gateway::data {

// The parse options whose child counting matches the handheld requests:
// pugi::parse_default plus comments and processing instructions.
inline constexpr unsigned int kXmlParseOptions =
    pugi::parse_default | pugi::parse_comments | pugi::parse_pi;

// Appends a child element `name` at the end of `parent`; its text is set only
// when `text` is not empty. Returns the new element (null when `parent` is null
// or cannot hold children).
pugi::xml_node AddXmlChild(pugi::xml_node parent, std::string_view name,
                           std::string_view text);

// The child at `position` (1-based); null when `node` is null, the position is
// below 1 or beyond the last child.
pugi::xml_node GetXmlChildNode(pugi::xml_node node, int position);

// Text of the child at `position`: an element's first text or CDATA content, a
// text node's value; empty when there is no such child.
std::string GetXmlChildText(pugi::xml_node node, int position);

// Value of attribute `attr_name` on the child at `position`; empty when the
// child does not exist or lacks the attribute.
std::string GetXmlChildAttr(pugi::xml_node node, int position,
                            std::string_view attr_name);

// The first child element named `name`; null when there is none.
pugi::xml_node FindXmlChild(pugi::xml_node node, std::string_view name);

// Text of the first child element named `name`; empty when there is none.
std::string GetXmlChildValue(pugi::xml_node node, std::string_view name);

}  // namespace gateway::data
