// Address ranges in CIDR form ("192.0.2.0/24", "2001:db8::/32", or one
// address alone) for --allow, --deny and the deny file.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "net/ip_address.h"

namespace pbhost {

struct Cidr {
  IpAddress network;
  int prefix = 0;
  bool contains(const IpAddress& address) const;
};

// None, with error set to one line for the person, when text is no range.
// A range with bits set beyond its prefix is refused: "10.1.2.3/8" is
// more likely a typing error than a way to say 10.0.0.0/8.
std::optional<Cidr> parse_cidr(std::string_view text, std::string& error);

class CidrList {
 public:
  void add(const Cidr& cidr);
  void add_all(const CidrList& other);
  bool contains(const IpAddress& address) const;
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }

 private:
  // The networks by family and prefix length, so that a look-up costs a
  // hash per distinct length however long a deny file grows.
  std::map<std::pair<bool, int>, std::unordered_set<std::string>> by_prefix_;
  std::size_t size_ = 0;
};

// A list file: one range a line; blank lines and text from '#' on are
// ignored. None, with error naming the first bad line, when any is bad.
std::optional<CidrList> parse_cidr_lines(std::string_view text, std::string& error);

// The sysop's deny file, read through the safe open and bounded in size.
std::optional<CidrList> read_cidr_file(const std::string& path, std::string& error);

}  // namespace pbhost
