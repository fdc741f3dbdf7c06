// CIDR ranges and the files that list them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "net/cidr_list.h"
#include "net/ip_address.h"
#include "tests/support/scratch.h"

namespace pbhost {
namespace {

// Reports a range that does not parse and goes on with a default Cidr, so the caller never
// dereferences an empty result.
Cidr cidr(const std::string& text) {
  std::string error;
  const auto parsed = parse_cidr(text, error);
  EXPECT_TRUE(parsed) << text << ": " << error;
  return parsed.value_or(Cidr{});
}

TEST(Cidr, ParsesRangesAndSaysWhatIsWrongWithABadOne) {
  const struct {
    const char* text;
    const char* inside;
    const char* outside;
  } good[] = {
      {"192.0.2.0/24", "192.0.2.255", "192.0.3.0"},
      {"192.0.2.7", "192.0.2.7", "192.0.2.8"},
      {"10.0.0.0/8", "::ffff:10.200.1.1", "11.0.0.0"},
      {"0.0.0.0/0", "203.0.113.1", "2001:db8::1"},  // one family only
      {"2001:db8::/32", "2001:db8:ffff::1", "2001:db9::1"},
      {"2001:db8:1:2::/64", "2001:db8:1:2:ffff::", "2001:db8:1:3::"},
      {"::/0", "::1", "127.0.0.1"},
      {"192.0.2.128/25", "192.0.2.200", "192.0.2.127"},
  };
  for (const auto& c : good) {
    const Cidr range = cidr(c.text);
    EXPECT_TRUE(range.contains(*parse_ip(c.inside))) << c.text << " " << c.inside;
    EXPECT_FALSE(range.contains(*parse_ip(c.outside))) << c.text << " " << c.outside;
  }
  const struct {
    const char* text;
    const char* says;
  } bad[] = {
      {"192.0.2.0/33", "0 to 32 for IPv4"},      {"2001:db8::/129", "0 to 128 for IPv6"},
      {"192.0.2.0/", "the bits after /"},        {"192.0.2.0/x", "the bits after /"},
      {"192.0.2.0/-1", "the bits after /"},      {"10.1.2.3/8", "has bits set beyond its /8 (the range is 10.0.0.0/8)"},
      {"example.org/24", "is no address range"}, {"", "is no address range"},
  };
  for (const auto& c : bad) {
    std::string error;
    EXPECT_FALSE(parse_cidr(c.text, error)) << c.text;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.text << ": " << error;
  }
}

TEST(CidrList, ReadsAFileOfRangesAndNamesItsFirstBadLine) {
  std::string error;
  // Comment lines, blank lines, trailing comments, a carriage return and leading spaces are all
  // skipped, which leaves three ranges.
  const auto list = parse_cidr_lines("# bots\n\n192.0.2.0/24  # one net\r\n  2001:db8::/32\n198.51.100.9\n", error);
  ASSERT_TRUE(list) << error;
  EXPECT_EQ(list->size(), 3u);
  for (const char* in : {"192.0.2.1", "::ffff:192.0.2.1", "2001:db8::5", "198.51.100.9"}) {
    EXPECT_TRUE(list->contains(*parse_ip(in))) << in;
  }
  for (const char* out : {"198.51.100.10", "2001:db9::1", "10.0.0.1"})
    EXPECT_FALSE(list->contains(*parse_ip(out))) << out;

  EXPECT_FALSE(parse_cidr_lines("192.0.2.0/24\n\n192.0.2.300\n", error));
  EXPECT_EQ(error.substr(0, 8), "line 3: ") << error;

  test_support::TempDir dir;
  EXPECT_FALSE(read_cidr_file(dir.file("absent"), error));
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
  // A FIFO without a writer must not hang the listener.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer comes; here the call must return
  // with a failure.
  EXPECT_FALSE(read_cidr_file(dir.file("fifo"), error));
  // Five MiB of # would be one harmless comment, so only the size can be the reason for the
  // refusal.
  test_support::write_file(dir / "big", std::string(5 * 1024 * 1024, '#'));
  EXPECT_FALSE(read_cidr_file(dir.file("big"), error));
  EXPECT_NE(error.find("larger than"), std::string::npos) << error;
  test_support::write_file(dir / "deny", "192.0.2.0/24\nnonsense\n");
  EXPECT_FALSE(read_cidr_file(dir.file("deny"), error));
  // The message names the file, the line and the offending text, so that a list can be mended
  // without searching.
  EXPECT_NE(error.find("deny, line 2: \"nonsense\""), std::string::npos) << error;
}

}  // namespace
}  // namespace pbhost
