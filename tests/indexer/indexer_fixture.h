// What the indexer tests share: a scratch directory, whole-file I/O, the
// index bytes expected for a list of message positions, and in-process runs
// of glxidx on a TextScreen.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "console/console.h"
#include "term/cell_grid.h"
#include "tests/support/scratch.h"

namespace indexer_test {

using test_support::file_exists;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// The whole .glx file for messages at these positions.
std::string expected_index(const std::vector<long>& positions);

// glxidx with these arguments (argv[0] is program), on con. Returns the exit status.
int run_indexer(console::Console& con, std::initializer_list<std::string> args, const std::string& program = "glxidx");
int run_indexer(console::Console& con, const std::vector<std::string>& args, const std::string& program = "glxidx");

// Screen text as CP437 bytes: a row without its trailing blanks, or a span.
std::string row_text(const term::CellGrid& grid, int row);
std::string text_at(const term::CellGrid& grid, int col, int row, int length);
// The attribute of each cell of a span, one byte per cell.
std::string attrs_at(const term::CellGrid& grid, int col, int row, int length);

// "message 01", "message 02", ... each followed by eol.
std::string numbered_lines(int count, const std::string& eol = "\n");

// The real program and the sample library, from the test environment.
std::string glxidx_binary();
std::string sample_library();

// Runs script with bash in dir; the script's exit status, or -1.
int run_bash(const TempDir& dir, const std::string& script);

// Positions of the lines of text that are messages of 2..178 characters
// each (what numbered_lines makes).
std::vector<long> line_starts(const std::string& text);

}  // namespace indexer_test
