// A plain HTTP/1.1 GET over loopback, for the tests of the status server
// and of Prometheus's API (Boost.Beast, as the server uses).
#pragma once

#include <string>

namespace test_support {

struct HttpReply {
  int status = 0;  // 0: no reply (refused, closed, or past the limit)
  std::string content_type;
  std::string body;
};

HttpReply http_get(int port, const std::string& target, const std::string& method = "GET");

}  // namespace test_support
