/*
 * Tests the xml_nodes helpers on one handheld-style request parsed with kXmlParseOptions. It
 * covers reading children by 1-based position, counting text, comment and CDATA nodes as children,
 * and empty results for missing nodes, positions and attributes. It also checks the markup
 * AddXmlChild produces. The fixture parses the request fresh for each test and keeps its root.
 */
#include "gateway/data/xml_nodes.h"

#include <gtest/gtest.h>

#include <sstream>

namespace gateway::data {
namespace {

// A request as the handhelds send it: children read by position.
constexpr char kRequest[] =
    "<vorlink UID=\"A1\" cmd=\"opentable\" seq=\"7\">"
    "<data><desk>0101</desk><guests>4</guests>"
    "<waiter code=\"03\"></waiter></data>"
    "<data>loose text<b>x</b><!-- note --><![CDATA[raw]]></data>"
    "</vorlink>";

class XmlNodesTest : public testing::Test {
 protected:
  void SetUp() override {
    // Without the comment option the comment would not be a node, the CDATA would become child 3,
    // and child 4 would be missing.
    ASSERT_TRUE(doc_.load_string(kRequest, kXmlParseOptions));
    root_ = doc_.child("vorlink");
  }
  pugi::xml_document doc_;
  pugi::xml_node root_;
};

TEST_F(XmlNodesTest, ReadsChildrenByPosition) {
  const pugi::xml_node data = GetXmlChildNode(root_, 1);
  EXPECT_EQ(GetXmlChildText(data, 1), "0101");
  EXPECT_EQ(GetXmlChildText(data, 2), "4");
  EXPECT_EQ(GetXmlChildText(data, 3), "");  // empty element
  EXPECT_EQ(GetXmlChildAttr(data, 3, "code"), "03");
  EXPECT_EQ(std::string(GetXmlChildNode(data, 3).name()), "waiter");
}

TEST_F(XmlNodesTest, TextCommentsAndCdataCountAsChildren) {
  // The second data element has four children: the loose text, <b>, the comment and the CDATA
  // section.
  const pugi::xml_node mixed = GetXmlChildNode(root_, 2);
  EXPECT_EQ(GetXmlChildText(mixed, 1), "loose text");
  EXPECT_EQ(GetXmlChildText(mixed, 2), "x");
  // A comment's value keeps the blanks around its words.
  EXPECT_EQ(GetXmlChildText(mixed, 3), " note ");
  EXPECT_EQ(GetXmlChildText(mixed, 4), "raw");
  EXPECT_FALSE(GetXmlChildNode(mixed, 5));
}

TEST_F(XmlNodesTest, MissingNodesGiveEmptyResults) {
  const pugi::xml_node data = GetXmlChildNode(root_, 1);
  EXPECT_EQ(GetXmlChildText(data, 0), "");
  EXPECT_EQ(GetXmlChildText(data, -3), "");
  EXPECT_EQ(GetXmlChildText(data, 4), "");
  EXPECT_EQ(GetXmlChildText(pugi::xml_node(), 1), "");
  EXPECT_FALSE(GetXmlChildNode(data, 0));
  // The waiter element has no children, so even position 1 gives a null node.
  EXPECT_FALSE(GetXmlChildNode(GetXmlChildNode(data, 3), 1));  // no children
  // Child 1 is desk, which has no code attribute.
  EXPECT_EQ(GetXmlChildAttr(data, 1, "code"), "");
  EXPECT_EQ(GetXmlChildAttr(data, 9, "code"), "");
  EXPECT_EQ(GetXmlChildValue(data, "guests"), "4");
  EXPECT_EQ(GetXmlChildValue(data, "nosuch"), "");
  EXPECT_EQ(GetXmlChildValue(pugi::xml_node(), "guests"), "");
  EXPECT_FALSE(FindXmlChild(data, "nosuch"));
  EXPECT_FALSE(FindXmlChild(data, ""));
  // The first element named data is also the root's first child, so both reads give the same node.
  EXPECT_EQ(FindXmlChild(root_, "data"), GetXmlChildNode(root_, 1));
}

TEST(AddXmlChildTest, SetsTextOnlyWhenNotEmpty) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("vorlink");
  AddXmlChild(root, "successful", "1");
  // An empty text sets nothing, so the element is written as <describe/>.
  AddXmlChild(root, "describe", "");
  // pugixml escapes <, & and > when saving; format_raw writes without indentation or line breaks.
  AddXmlChild(root, "name", "红烧肉 <&>");
  EXPECT_FALSE(AddXmlChild(pugi::xml_node(), "x", "y"));
  EXPECT_FALSE(AddXmlChild(root, "", "y"));
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  EXPECT_EQ(out.str(),
            "<vorlink><successful>1</successful><describe/>"
            "<name>红烧肉 &lt;&amp;&gt;</name></vorlink>");
}

}  // namespace
}  // namespace gateway::data
