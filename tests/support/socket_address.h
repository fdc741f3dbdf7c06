// A socket address from its text, as accept() would give it: for tests of
// what looks at a caller's address. A text that is no address fails the test.
#pragma once

#include <sys/socket.h>

#include <string>

namespace test_support {

[[nodiscard]] sockaddr_storage socket_address(const std::string& text);

}  // namespace test_support
