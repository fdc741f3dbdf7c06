/*
 * Holds the option table against the two places where a user reads about options, the man page and
 * the help text. One test compares the names in the table with those in the page's source as sets;
 * the other walks the table row by row and looks each one up by name and in the help.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "host/pbhost/cli/option_table.h"

namespace pbhost {
namespace {

std::set<std::string> table_names() {
  std::set<std::string> names;
  for (const OptionSpec& option : option_table()) names.insert(std::string(option.name));
  return names;
}

// The options the man page lists: the first line of each item of OPTIONS
// (.TP, or .TQ for more names of one item).
std::set<std::string> man_page_names() {
  std::ifstream in(std::string(GLIDRAN_SOURCE_DIR) + "/man/pbhost.1");
  std::stringstream text;
  text << in.rdbuf();
  const std::string page = text.str();
  // The section runs to the next heading; if there is none, to is npos and substr stops at the end
  // of the page.
  const auto from = page.find("\n.SH OPTIONS");
  const auto to = page.find("\n.SH ", from + 1);
  std::stringstream section(page.substr(from, to - from));
  const std::regex item(R"(^\.B[IR]? .*?\\-\\-([a-z0-9\\-]+))");
  std::set<std::string> names;
  std::string line;
  bool after_tp = false;
  while (std::getline(section, line)) {
    std::smatch match;
    if (after_tp && std::regex_search(line, match, item)) {
      // The page writes hyphens as \-, so "host\-dir" is captured and becomes "host-dir".
      names.insert(std::regex_replace(match[1].str(), std::regex(R"(\\)"), ""));
    }
    after_tp = line == ".TP" || line == ".TQ";
  }
  return names;
}

TEST(OptionTable, TheManPageListsEveryOptionAndNoOther) {
  const auto man = man_page_names();
  ASSERT_FALSE(man.empty()) << "no OPTIONS section read from man/pbhost.1";
  EXPECT_EQ(man, table_names());
}

TEST(OptionTable, EachNameHasOneRowToParseAndHelpShowsEveryRow) {
  const std::string help = help_text();
  for (const OptionSpec& option : option_table()) {
    const std::string name(option.name);
    if (!option.help_only) {
      // Comparing addresses, not names, finds an earlier row of the same name.
      EXPECT_EQ(find_option(option.name), &option) << name << " has two rows that parse it";
      EXPECT_EQ(option.parse == nullptr, option.mode == OptionMode::Action) << name;
    }
    std::string label = option.label.empty() ? "--" + name : std::string(option.label);
    if (option.label.empty() && !option.value.empty()) label += " " + std::string(option.value);
    // The space behind the label keeps "--node" from being found in "--nodes".
    EXPECT_NE(help.find("  " + label + " "), std::string::npos) << label;
  }
  EXPECT_EQ(find_option("frob"), nullptr);
}

}  // namespace
}  // namespace pbhost
