#include "pex/message_library.h"

#include <cstdio>
#include <cstring>

#include "common/glx_index.h"
#include "host/api/pex_host.h"
#include "pex/fatal_error.h"
#include "pex/host_file.h"

namespace pex {

namespace {

// One read returns at most 179 characters, the newline included.
constexpr int kMessageReadLimit = 180;

// A short file leaves the rest of the header at its defaults.
glidran::GlxIdxFile read_header(host::File* index) {
  glidran::GlxIdxFile header;
  glidran::GlxHeaderBytes bytes = glidran::encode_header(header);
  host::fread(bytes.data(), 1, bytes.size(), index);
  glidran::decode_header(bytes, header);
  return header;
}

std::uint16_t pick_record(std::uint16_t record, std::uint16_t numRecs) {
  if (record == 0) record = static_cast<std::uint16_t>(host::rand() % (numRecs + 1));
  return record == 0 ? 1 : record;
}

// The entry's value, or false when the table ends before it.
bool read_entry(host::File* index, std::uint16_t record, std::uint16_t& offset) {
  unsigned char entry[2];
  if (host::fseek(index, glidran::glx_entry_offset(record), SEEK_SET) != 0) return false;
  if (host::fread(entry, 1, sizeof entry, index) != sizeof entry) return false;
  offset = glidran::decode_u16le(entry);
  return true;
}

}  // namespace

void read_library_message(const char* indexPath, const char* dataPath, std::uint16_t record,
                          char (&message)[kMessageBufSize]) {
  std::memset(message, 0, sizeof message);

  HostFile index(indexPath, "rb");
  if (!index) fatal_error("\nNo valid .GLx file.\n\t");
  const glidran::GlxIdxFile header = read_header(index.get());
  if (!glidran::header_signature_ok(header)) {
    index.close();
    fatal_error("\nThe '%s' file is not a valid GLx index.\n\t", indexPath);
  }
  const auto numRecs = static_cast<std::uint16_t>(header.numRecs);
  record = pick_record(record, numRecs);
  if (record > numRecs) {
    index.close();
    fatal_error("\nThe record number is invalid (maximum is %u).\n\t", static_cast<unsigned>(numRecs));
  }
  std::uint16_t offset = 0;
  const bool have_entry = read_entry(index.get(), record, offset);
  index.close();

  // Read-only: a library the board's account may read but not write still serves.
  HostFile data(dataPath, "rt");
  if (!data) fatal_error("\nNo valid .GLd file.\n\t");
  if (have_entry && host::fseek(data.get(), offset, SEEK_SET) == 0 &&
      host::fgets(message, kMessageReadLimit, data.get()) == nullptr) {
    message[0] = '\0';
  }
}

}  // namespace pex
