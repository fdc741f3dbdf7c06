// Keys a UTF-8 terminal sends, as the CP437 bytes every node shares.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>

#include "host/pbhost/caller/keys/utf8_keys.h"

namespace pbhost {
namespace {

using namespace std::string_literals;

// Bytes as they arrive; a 0 byte stands for a read that finds nothing yet.
class Arrivals final : public KeySource {
 public:
  // The bytes come as a std::string with its own length, so that zero bytes inside it survive.
  explicit Arrivals(std::string bytes) : bytes_(std::move(bytes)) {}
  std::optional<unsigned char> read_key(int) override {
    if (bytes_.empty()) return std::nullopt;
    const auto byte = static_cast<unsigned char>(bytes_.front());
    bytes_.erase(0, 1);
    // The zero is already removed, so this read finds nothing and the next one goes on with the
    // byte after it.
    if (byte == 0) return std::nullopt;
    return byte;
  }
  bool ended() const override { return bytes_.empty(); }

 private:
  std::string bytes_;
};

// Feeds the bytes through a Utf8Keys and collects the keys that come out.
std::string decoded(const std::string& arriving, bool utf8 = true) {
  Arrivals source(arriving);
  Utf8Keys keys(source, utf8);
  std::string out;
  // Runs until the source is empty, not until a read gives no key: an empty read may only mean a
  // pause or a dropped sequence, with more bytes to come.
  while (!source.ended()) {
    if (const auto key = keys.read_key(0)) out += static_cast<char>(*key);
  }
  return out;
}

TEST(Utf8Keys, LettersBecomeTheirCp437BytesAndTheRestIsDropped) {
  struct Case {
    const char* what;
    std::string typed;
    std::string keys;
  };
  // For example C3 A9 is U+00E9, which is 82h in CP437, and E2 94 9C is U+251C, which is C3h. The
  // cases with \x00 need the s suffix, as a plain literal would end at its first zero. Literals
  // are split where a letter such as "e" would otherwise be read as part of the hex escape. In C3
  // C3 A9 the second C3 drops the first and starts a new letter, so one key comes out.
  const Case cases[] = {
      {"a name",
       "Ren\xC3\xA9"
       "e",
       "Ren\x82"
       "e"},
      {"u umlaut and sharp s",
       "Gr\xC3\xBC\xC3\x9F"
       "e",
       "Gr\x81\xE1"
       "e"},
      {"box drawing, three bytes", "\xE2\x94\x9C", "\xC3"},
      {"split between reads", "\xC3\x00\xA9\x00!"s, "\x82!"},
      {"three bytes split twice", "\xE2\x00\x94\x00\x9C"s, "\xC3"},
      {"no CP437 form: the euro",
       "1\xE2\x82\xAC"
       "2",
       "12"},
      {"a look-alike of a control code: no Enter from a note", "\xE2\x99\xAA", ""},
      {"the smiley that is 01h", "\xE2\x98\xBA", ""},
      {"four bytes: no CP437 form",
       "\xF0\x9F\x98\x80"
       "x",
       "x"},
      {"overlong forms",
       "\xC0\xAE\xC1\xBF\xE0\x80\xAF"
       "y",
       "y"},
      {"a surrogate",
       "\xED\xA0\x80"
       "z",
       "z"},
      {"past U+10FFFF",
       "\xF4\x90\x80\x80\xF5\x80"
       "q",
       "q"},
      {"cut short by a plain key",
       "\xC3"
       "a\xE2\x94"
       "b",
       "ab"},
      {"a stray continuation",
       "\xA9"
       "c",
       "c"},
      {"cut short by another letter", "\xC3\xC3\xA9", "\x82"},
      {"control keys pass", "\r\x1b\x7f\b", "\r\x1b\x7f\b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decoded(c.typed), c.keys);
  }
}

// With utf8 false nothing is joined or dropped: C3 A9, one letter in UTF-8, stays two keys.
TEST(Utf8Keys, Cp437KeysPassAsTheyAre) {
  EXPECT_EQ(decoded("Ren\x82"
                    "e\xC3\xA9",
                    false),
            "Ren\x82"
            "e\xC3\xA9");
}

}  // namespace
}  // namespace pbhost
