/*
 * Builds each vorlink request as UTF-8 XML text with pugixml. The local Request class creates the
 * declaration, the vorlink root carrying UID, cmd, seq and dev from the envelope, and the data
 * element. Each public builder appends its children to data in the order written and returns
 * Text(). The declaration names GBK while the text is UTF-8; HandheldClient::Send converts it to
 * GBK or UTF-16LE for the wire. RequestCaption reads a built request back to get a short label.
 */
#include "tools/handheld_requests.h"

#include <pugixml.hpp>
#include <sstream>

namespace tools {
namespace {

// A request document: declaration, root `vorlink` with the envelope, and
// its `data` element for the caller to fill.
class Request {
 public:
  Request(const RequestEnvelope& envelope, std::string_view command) {
    pugi::xml_node declaration = doc_.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "GBK";
    pugi::xml_node root = doc_.append_child("vorlink");
    root.append_attribute("UID") = envelope.uid.c_str();
    // The command is turned into a std::string only to get a terminated C string; pugixml keeps
    // its own copy of the value, so the temporary may end here.
    root.append_attribute("cmd") = std::string(command).c_str();
    root.append_attribute("seq") = envelope.seq;
    root.append_attribute("dev") = envelope.dev.c_str();
    // data_ is a handle into doc_ and is valid only while this Request lives; pugixml documents
    // cannot be copied, so each Request is built and used in place.
    data_ = root.append_child("data");
  }

  pugi::xml_node data() const { return data_; }

  // Adds child `name` with text `text` (an empty text gives an empty
  // element) to `parent`.
  static pugi::xml_node Add(pugi::xml_node parent, const char* name,
                            std::string_view text) {
    pugi::xml_node child = parent.append_child(name);
    // Skipping empty text keeps a bare element such as <deskid/>, so placeholders still take their
    // place among the siblings.
    if (!text.empty()) child.text() = std::string(text).c_str();
    return child;
  }
  // Shorthand that appends to data; the static form above serves nested elements such as desk,
  // detail and paylist rows.
  pugi::xml_node Add(const char* name, std::string_view text) const {
    return Add(data_, name, text);
  }

  std::string Text() const {
    std::ostringstream out;
    // format_raw writes no indentation or newlines, so the request is one line, led by the
    // declaration node built in the constructor.
    doc_.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
  }

 private:
  pugi::xml_document doc_;
  pugi::xml_node data_;
};

void SetAttribute(pugi::xml_node node, const char* name,
                  std::string_view value) {
  // The same conversion as in the constructor: the string_view becomes a terminated string for
  // pugixml.
  node.append_attribute(name) = std::string(value).c_str();
}

// A request of `command` with the waiter and the desk as children 1 and 2.
std::string WaiterDeskRequest(const RequestEnvelope& envelope,
                              std::string_view command, std::string_view waiter,
                              std::string_view desk) {
  Request request(envelope, command);
  // The waiter comes before the desk in every request built here.
  request.Add("waiterid", waiter);
  request.Add("deskid", desk);
  return request.Text();
}

}  // namespace

std::string CheckRequest(const RequestEnvelope& envelope) {
  Request request(envelope, "check");
  // param1 stays an empty element; pcname is a fixed value.
  request.Add("param1", "");
  request.Add("pcname", "handheld_sim");
  return request.Text();
}

std::string LoginRequest(const RequestEnvelope& envelope,
                         std::string_view waiter, std::string_view password,
                         std::string_view open_uid) {
  Request request(envelope, "login");
  request.Add("waiterid", waiter);
  request.Add("password", password);
  request.Add("openuid", open_uid);
  // deskid is sent empty at login.
  request.Add("deskid", "");
  return request.Text();
}

std::string QueryRequest(const RequestEnvelope& envelope,
                         std::string_view kind) {
  Request request(envelope, "query");
  request.Add("table", kind);
  return request.Text();
}

std::string DeskStateRequest(const RequestEnvelope& envelope,
                             std::string_view waiter, std::string_view desk) {
  return WaiterDeskRequest(envelope, "deskstate", waiter, desk);
}

std::string OpenDeskRequest(const RequestEnvelope& envelope,
                            std::string_view desk, std::string_view guests,
                            std::string_view waiter) {
  Request request(envelope, "opendesk");
  request.Add("waiterid", waiter);
  // The desk element nests its own deskid, rens and waiterid, so the waiter appears both at data
  // level and inside desk.
  pugi::xml_node open = request.Add("desk", "");
  Request::Add(open, "deskid", desk);
  Request::Add(open, "rens", guests);
  Request::Add(open, "waiterid", waiter);
  return request.Text();
}

std::string AddDishRequest(const RequestEnvelope& envelope,
                           std::string_view desk, std::string_view waiter,
                           const std::vector<OrderRow>& rows) {
  Request request(envelope, "adddish");
  request.Add("deskid", desk);
  request.Add("rens", "");
  request.Add("waiterid", waiter);
  request.Add("consumeid", "");
  request.Add("ordernum", "");
  pugi::xml_node detail = request.Add("detail", "");
  for (const OrderRow& row : rows) {
    pugi::xml_node node = detail.append_child("row");
    SetAttribute(node, "uid", row.uid);
    // A set head gets Set="1" and Exp="1", a set member only Exp="1", any other row neither; the
    // remaining attributes are always written, even when empty.
    if (row.set_head) SetAttribute(node, "Set", "1");
    if (row.set_head || row.set_member) SetAttribute(node, "Exp", "1");
    SetAttribute(node, "gds", row.gds);
    SetAttribute(node, "qty", row.qty);
    SetAttribute(node, "tasteid", row.tastes);
    SetAttribute(node, "danw", row.unit);
    SetAttribute(node, "price", row.price);
  }
  return request.Text();
}

std::string DeskDetailRequest(const RequestEnvelope& envelope,
                              std::string_view desk, bool total) {
  Request request(envelope, "deskdetail");
  request.Add("deskid", desk);
  request.Add("ordernum", "");
  request.Add("quit", "");
  request.Add("seat", "");
  request.Add("state", "");
  // With `total` the param3 element holds "pay"; otherwise it is empty.
  request.Add("param3", total ? "pay" : "");
  return request.Text();
}

std::string PrintBillRequest(const RequestEnvelope& envelope,
                             std::string_view desk, std::string_view waiter) {
  return WaiterDeskRequest(envelope, "print", waiter, desk);
}

std::string PayBillRequest(const RequestEnvelope& envelope,
                           std::string_view desk, std::string_view waiter,
                           std::string_view amount, std::string_view order_uid,
                           const std::vector<PaymentRow>& payments) {
  Request request(envelope, "paybill");
  request.Add("deskid", desk);
  request.Add("rens", "");
  request.Add("waiterid", waiter);
  request.Add("billid", "");
  request.Add("amount", amount);
  // The same amount fills both the amount and pay elements.
  request.Add("pay", amount);
  request.Add("ordernum", "");
  pugi::xml_node list = request.Add("paylist", "");
  for (const PaymentRow& payment : payments) {
    pugi::xml_node node = list.append_child("row");
    // Every payment row carries the same order_uid; an empty payments list leaves paylist with no
    // rows.
    SetAttribute(node, "uid", order_uid);
    SetAttribute(node, "type", payment.way);
    SetAttribute(node, "pay", payment.amount);
  }
  return request.Text();
}

std::string DelDishRequest(const RequestEnvelope& envelope,
                           std::string_view desk, std::string_view waiter,
                           std::string_view number,
                           const std::vector<CancelRow>& rows) {
  Request request(envelope, "deldish");
  request.Add("deskid", desk);
  request.Add("rens", "");
  request.Add("waiterid", waiter);
  // `number` fills billid here and each row's number element; these rows use child elements, not
  // attributes as in adddish.
  request.Add("billid", number);
  pugi::xml_node list = request.Add("detail", "");
  for (const CancelRow& row : rows) {
    pugi::xml_node node = list.append_child("row");
    Request::Add(node, "serial", row.serial);
    Request::Add(node, "number", number);
    Request::Add(node, "name", "");
    Request::Add(node, "qty", row.qty);
    Request::Add(node, "dishremark", row.reason);
  }
  return request.Text();
}

std::string RebateDishRequest(const RequestEnvelope& envelope,
                              std::string_view desk, std::string_view waiter,
                              std::string_view serial, std::string_view reason,
                              bool rollback) {
  Request request(envelope, "rebatedish");
  request.Add("waiterid", waiter);
  request.Add("deskid", desk);
  request.Add("billid", "");
  request.Add("serial", serial);
  request.Add("reason", reason);
  // The quantity is fixed at 1, and rollback appears only when requested; otherwise the element is
  // absent.
  request.Add("qty", "1");
  if (rollback) request.Add("rollback", "true");
  return request.Text();
}

std::string HastenRequest(const RequestEnvelope& envelope,
                          std::string_view desk, std::string_view waiter,
                          std::string_view serial, std::string_view kind) {
  Request request(envelope, "hasten");
  request.Add("waiterid", waiter);
  request.Add("serial", serial);
  request.Add("deskid", desk);
  request.Add("billid", "");
  request.Add("name", "");
  // The kind is passed through as text, unchecked.
  request.Add("kind", kind);
  return request.Text();
}

std::string ChangeDeskRequest(const RequestEnvelope& envelope,
                              std::string_view from, std::string_view to,
                              std::string_view waiter) {
  Request request(envelope, "changedesk");
  request.Add("waiterid", waiter);
  request.Add("deskid", from);
  request.Add("billid", "");
  request.Add("newdeskid", to);
  request.Add("rens", "");
  return request.Text();
}

std::string DeskUnionRequest(const RequestEnvelope& envelope,
                             std::string_view from, std::string_view into,
                             std::string_view waiter) {
  Request request(envelope, "deskunion");
  request.Add("waiterid", waiter);
  request.Add("deskid", "");
  request.Add("billid", "");
  // Only intodesk and fromdesk carry values; deskid, billid and fromdesk2 stay empty.
  request.Add("intodesk", into);
  request.Add("fromdesk", from);
  request.Add("fromdesk2", "");
  return request.Text();
}

std::string RequestCaption(std::string_view request) {
  pugi::xml_document doc;
  // A failed parse is not checked: the root is then empty and the caption comes out "".
  doc.load_buffer(request.data(), request.size(), pugi::parse_default,
                  pugi::encoding_utf8);
  const pugi::xml_node root = doc.child("vorlink");
  std::string caption = root.attribute("cmd").value();
  if (caption == "query") {
    // For a query the first child of data is the table element QueryRequest writes, so
    // QueryRequest(envelope, "x") is captioned "query x".
    caption += " " + std::string(root.child("data").first_child().text().get());
  }
  return caption;
}

}  // namespace tools
