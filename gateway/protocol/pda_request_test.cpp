#include "gateway/protocol/pda_request.h"

#include <gtest/gtest.h>

namespace gateway::protocol {
namespace {

TEST(PdaRequestTest, ReplyTextDropsIndentationRuns) {
  PdaRequest request;
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"a         <b>", "a<b>"},        // nine
      {"a      <b>", "a<b>"},           // six
      {"a   <b>", "a<b>"},              // three
      {"a            <b>", "a   <b>"},  // twelve leave three
      {"a    <b>", "a <b>"},            // four leave one
      {"a   b", "a   b"},               // not before a tag
  };
  for (const Case& c : cases) {
    request.FReplyText = c.text;
    EXPECT_EQ(request.GetReplyText(), c.want) << c.text;
  }
}

}  // namespace
}  // namespace gateway::protocol
