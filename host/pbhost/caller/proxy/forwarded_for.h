// The caller's address in an X-Forwarded-For header ("client, proxy1,
// proxy2", each proxy adding the address it was called from). Only the
// entries our trusted proxies added can be believed: reading from the
// right, the first address that is not a trusted proxy is the caller.
#pragma once

#include <optional>
#include <string_view>

#include "net/cidr_list.h"

namespace pbhost::proxy {

// nullopt when the header holds no address we can believe (empty, or the
// nearest entry is not an address).
std::optional<IpAddress> caller_in_forwarded_for(std::string_view header, const CidrList& trusted);

}  // namespace pbhost::proxy
