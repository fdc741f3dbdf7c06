#include "common/glx_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using glidran::GlxHeaderBytes;
using glidran::GlxIdxFile;

std::string bytes_at(const GlxHeaderBytes& bytes, std::size_t offset, std::size_t count) {
  return std::string(reinterpret_cast<const char*>(bytes.data()) + offset, count);
}

TEST(GlxHeader, BannerIsTwoDosLinesEndedByCtrlZAndNul) {
  const GlxHeaderBytes bytes = glidran::encode_header(GlxIdxFile{});
  const std::string first = "Glidran index file.\r\n";
  ASSERT_EQ(bytes_at(bytes, 0, first.size()), first);

  // The credit line runs to a bare LF, then Ctrl-Z and NUL, all within 80 bytes.
  const auto name = bytes_at(bytes, 0, 80);
  const auto lf = name.find('\n', first.size());
  ASSERT_NE(lf, std::string::npos);
  const std::size_t credit = lf - first.size();
  EXPECT_GT(credit, 0u);
  EXPECT_LE(credit, 56u);
  EXPECT_EQ(name.substr(first.size(), credit).find('\r'), std::string::npos);
  ASSERT_LT(lf + 2, 80u);
  EXPECT_EQ(name[lf + 1], '\x1A');
  EXPECT_EQ(name[lf + 2], '\0');
}

TEST(GlxHeader, SignatureAndCountAtTheirOffsets) {
  GlxIdxFile head;
  head.numRecs = 0x1234;
  const GlxHeaderBytes bytes = glidran::encode_header(head);
  EXPECT_EQ(bytes_at(bytes, 80, 10), std::string("GLn-iDX\0\0\0", 10));
  EXPECT_EQ(bytes[90], 0x34);
  EXPECT_EQ(bytes[91], 0x12);
}

TEST(GlxHeader, NegativeCountIsTwosComplementLittleEndian) {
  GlxIdxFile head;
  head.numRecs = -2;
  const GlxHeaderBytes bytes = glidran::encode_header(head);
  EXPECT_EQ(bytes[90], 0xFE);
  EXPECT_EQ(bytes[91], 0xFF);
}

TEST(GlxHeader, NewHeaderHasZeroedUnsetBytes) {
  const GlxHeaderBytes bytes = glidran::encode_header(GlxIdxFile{});
  const auto nul = bytes_at(bytes, 0, 80).find('\0');
  EXPECT_TRUE(
      std::all_of(bytes.begin() + static_cast<long>(nul), bytes.begin() + 80, [](unsigned char b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(bytes.begin() + 92, bytes.end(), [](unsigned char b) { return b == 0; }));
}

TEST(GlxHeader, DecodeReadsEveryFieldBack) {
  GlxHeaderBytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
  bytes[90] = 0x05;
  bytes[91] = 0x80;
  GlxIdxFile head;
  glidran::decode_header(bytes, head);
  EXPECT_EQ(head.numRecs, static_cast<std::int16_t>(0x8005));
  EXPECT_EQ(std::memcmp(head.name, bytes.data(), 80), 0);
  EXPECT_EQ(std::memcmp(head.idString, bytes.data() + 80, 10), 0);
  EXPECT_EQ(std::memcmp(head.__rsrvd, bytes.data() + 92, 58), 0);
  EXPECT_EQ(glidran::encode_header(head), bytes);
}

TEST(GlxHeader, SignatureAcceptedOnlyWhenAllTenBytesMatch) {
  EXPECT_TRUE(glidran::header_signature_ok(GlxIdxFile{}));
  for (std::size_t i = 0; i < 10; ++i) {
    SCOPED_TRACE("byte " + std::to_string(i));
    GlxIdxFile head;
    head.idString[i] = static_cast<char>(head.idString[i] ^ 0x20);
    EXPECT_FALSE(glidran::header_signature_ok(head));
  }
}

TEST(GlxHeader, EntryOffsets) {
  EXPECT_EQ(glidran::glx_entry_offset(1), 152);
  EXPECT_EQ(glidran::glx_entry_offset(3), 156);
  EXPECT_EQ(glidran::glx_entry_offset(glidran::kGlxMaxRecords), 65534);
}

}  // namespace
