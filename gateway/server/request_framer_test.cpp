/*
 * Tests for RequestFramer. A table of chunk sequences is fed through a fresh framer per case,
 * checking each request cut and its encoding. Further tests check that a UTF-16LE end mark counts
 * only at an even offset, and check the size cap at its limit and one byte past it.
 */
#include "gateway/server/request_framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gateway::server {
namespace {

// Widens ASCII to UTF-16LE by putting a zero byte after each char, so "<a" becomes "<\0a\0"; only
// ASCII text is passed in here.
std::string Utf16(std::string_view ascii) {
  std::string out;
  for (const char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// An ANSI request whose last bytes are the end mark, so a framer cuts it whole with nothing left
// pending.
const std::string kRequest =
    "<?xml version=\"1.0\"?><vorlink cmd=\"check\"/></vorlink>";

// Feeds `chunks` one after the other and collects every request taken.
std::vector<FramedRequest> Feed(RequestFramer& framer,
                                const std::vector<std::string>& chunks) {
  // Next is drained after every chunk, so several requests completed by one chunk are all taken in
  // order; RequestTooLarge is not caught and would end the test.
  std::vector<FramedRequest> taken;
  for (const std::string& chunk : chunks) {
    framer.Append(chunk);
    while (std::optional<FramedRequest> request = framer.Next()) {
      taken.push_back(std::move(*request));
    }
  }
  return taken;
}

TEST(RequestFramerTest, CutsRequestsAtTheEndOfTheirEndMark) {
  struct Case {
    const char* why;
    std::vector<std::string> chunks;
    std::vector<std::string> requests;  // bytes of each request taken
    TextKind kind;
  };
  // The first 30 bytes stop well before the end mark, so this half alone never completes a
  // request.
  const std::string half = kRequest.substr(0, 30);
  const std::string rest = kRequest.substr(30);
  // In the encoding case, "<" alone leaves Next waiting with the kind undecided, and the zero byte
  // after it makes the request UTF-16LE. In the byte-order-mark case a lone 0xFF waits the same
  // way. The UTF-16 line end before the second mark is skipped as filler, since each of its bytes
  // is at most a space.
  const Case cases[] = {
      {"one segment", {kRequest}, {kRequest}, TextKind::kAnsi},
      {"many segments",
       {half, rest.substr(0, 5), rest.substr(5)},
       {kRequest},
       TextKind::kAnsi},
      {"end mark split over segments",
       {kRequest.substr(0, kRequest.size() - 4),
        kRequest.substr(kRequest.size() - 4)},
       {kRequest},
       TextKind::kAnsi},
      {"two requests in one segment",
       {kRequest + kRequest},
       {kRequest, kRequest},
       TextKind::kAnsi},
      {"bytes after the mark begin the next",
       {kRequest + half, rest},
       {kRequest, kRequest},
       TextKind::kAnsi},
      {"line ends between requests are skipped",
       {kRequest + "\r\n", "\r\n" + kRequest},
       {kRequest, kRequest},
       TextKind::kAnsi},
      {"UTF-16LE", {Utf16(kRequest)}, {Utf16(kRequest)}, TextKind::kUtf16Le},
      {"UTF-16LE twice with its line end",
       {Utf16(kRequest + "\r\n") + Utf16(kRequest)},
       {Utf16(kRequest), Utf16(kRequest)},
       TextKind::kUtf16Le},
      {"encoding waits for the second byte",
       {"<", std::string(1, '\0'), Utf16(kRequest).substr(2)},
       {Utf16(kRequest)},
       TextKind::kUtf16Le},
      {"UTF-16LE after a byte-order mark, which is no part of it",
       {"\xFF\xFE" + Utf16(kRequest)},
       {Utf16(kRequest)},
       TextKind::kUtf16Le},
      {"a byte-order mark split over segments, before each request",
       {"\xFF", "\xFE" + Utf16(kRequest + "\r\n") + "\xFF\xFE",
        Utf16(kRequest)},
       {Utf16(kRequest), Utf16(kRequest)},
       TextKind::kUtf16Le},
      {"no end mark yet", {half}, {}, TextKind::kAnsi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Default cap and fresh state, so nothing carries over from the previous case.
    RequestFramer framer;
    const std::vector<FramedRequest> taken = Feed(framer, c.chunks);
    // ASSERT ends the case on a count mismatch, so the loop below never indexes past either
    // vector.
    ASSERT_EQ(taken.size(), c.requests.size());
    for (std::size_t i = 0; i < taken.size(); ++i) {
      EXPECT_EQ(taken[i].bytes, c.requests[i]);
      EXPECT_EQ(taken[i].kind, c.kind);
    }
  }
}

TEST(RequestFramerTest, Utf16EndMarkCountsOnlyOnACodeUnitBoundary) {
  // "<" then one stray byte puts the first mark at an odd offset.
  const std::string mark = Utf16("</vorlink>");
  RequestFramer framer;
  // The second byte is zero, so the kind is UTF-16LE. The mark starts at offset 3, which is odd,
  // so Next keeps waiting and resumes its search at 23 - 20 + 1 = 4.
  framer.Append(std::string("<\0x", 3) + mark);
  EXPECT_FALSE(framer.Next());
  // The added zero byte puts the second mark at 3 + 20 + 1 = 24, which is even, so the request
  // ends there at 44 bytes with the first mark inside it.
  framer.Append(std::string(1, '\0') + mark);
  const std::optional<FramedRequest> request = framer.Next();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->bytes.size(), 3 + mark.size() + 1 + mark.size());
}

TEST(RequestFramerTest, RefusesARequestBeyondTheCap) {
  RequestFramer framer(100);
  framer.Append(std::string(100, 'a'));
  // 100 pending bytes equal the cap; only a size above it throws.
  EXPECT_FALSE(framer.Next());  // at the cap: still waiting
  framer.Append("a");
  EXPECT_THROW((void)framer.Next(), RequestTooLarge);

  // The end falls exactly on the cap, which passes; the 10 bytes after it stay pending as the
  // start of the next request.
  RequestFramer exact(kRequest.size());
  exact.Append(kRequest + kRequest.substr(0, 10));
  EXPECT_TRUE(exact.Next());  // a request of exactly the cap passes
}

}  // namespace
}  // namespace gateway::server
