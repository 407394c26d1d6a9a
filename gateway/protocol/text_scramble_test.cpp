#include "gateway/protocol/text_scramble.h"

#include <gtest/gtest.h>

#include <string>

namespace gateway::protocol {
namespace {

std::string AllBytes(std::size_t length) {
  std::string text(length, '\0');
  for (std::size_t i = 0; i < length; ++i)
    text[i] = static_cast<char>(i * 7 + 3);
  return text;
}

TEST(ScrambleStrTest, UnscrambleRestoresAnyTextUnderAnyKey) {
  const std::string keys[] = {
      "",                     // X = 0: start 1, step 2
      "8613800000001",        // a tablet UID
      "0",                    // the store number's text
      std::string(158, 'k'),  // the longest key
      AllBytes(158),          // key bytes of every value, wrapping below T
      std::string(200, 'z'),  // longer than allowed: only 158 bytes count
  };
  const std::string texts[] = {"", "a", "<?xml version=\"1.0\"?>",
                               AllBytes(1000)};
  for (const std::string& key : keys) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(key.size());
      const std::string scrambled = ScrambleStr(text, key);
      EXPECT_EQ(scrambled.size(), text.size());
      EXPECT_EQ(UnscrambleStr(scrambled, key), text);
    }
  }
}

TEST(ScrambleStrTest, MatchesTheTabletsKnownOutput) {
  // Fixed vectors shared with the tablet clients: a change here breaks them.
  // Empty key: start at table byte 1 ('6'), step 2 (table byte 3, '8').
  EXPECT_EQ(ScrambleStr(std::string(2, '\0'), ""), "68");
  EXPECT_EQ(ScrambleStr("adddish", "U1"),
            std::string("\xa9\xd6\x9b\xa9\xbb\xbe\x8d", 7));
}

TEST(ScrambleStrTest, EqualBytesFarApartScrambleDifferently) {
  // Past L bytes the position wraps and the addend grows, so a long run of
  // one byte does not repeat with the key's period.
  const std::string text(2000, 'a');
  const std::string scrambled = ScrambleStr(text, "");
  EXPECT_NE(scrambled.substr(0, 156), scrambled.substr(156, 156));
  EXPECT_NE(scrambled.substr(0, 78), scrambled.substr(1000, 78));
}

TEST(ScrambleStrTest, KeyBeyondTheLimitActsAsItsFirstBytes) {
  const std::string long_key = std::string(158, 'k') + "tail";
  EXPECT_EQ(ScrambleStr("menu", long_key),
            ScrambleStr("menu", std::string(158, 'k')));
}

}  // namespace
}  // namespace gateway::protocol
