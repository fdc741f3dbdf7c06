// Shared test scaffolding: a scratch directory, files in it, and traces to
// compare against.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/pex/recording_host.h"
#include "tests/support/scratch.h"

namespace testhost {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// An index of the given message offsets (numRecs = offsets.size() unless
// given), with the table entries as written.
std::string index_bytes(const std::vector<std::uint16_t>& offsets);
std::string index_bytes(const std::vector<std::uint16_t>& offsets, std::int16_t numRecs);

// The trace line of one text printed with printf or puts.
std::string print_op(const std::string& text);
// One putchar line per character of text.
std::vector<std::string> putchars(const std::string& text);

// Appends the lines of more to lines.
void append(std::vector<std::string>& lines, const std::vector<std::string>& more);

// The part of ops from the first line equal to from (inclusive) on;
// empty when there is none.
std::vector<std::string> ops_from(const std::vector<std::string>& ops, const std::string& from);

// Every text printed, in order, unquoted for easy searching (raw bytes).
std::vector<std::string> printed_texts(const std::vector<std::string>& ops);

// Node-event records as another node writes them: the sender's name and
// the text in fixed fields, padded with NULs.
std::string message_record(const std::string& name, const std::string& text);
std::string user_record(const std::string& name);

}  // namespace testhost
