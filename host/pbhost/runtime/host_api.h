// The C functions of the PexHostApi table. They forward to the host that
// is bound while a PEX runs.
#pragma once

#include "host/api/pex_api.h"

namespace pbhost {

class Host;

// The operations and routines; the data fields are left for the host to fill.
PexHostApi host_api_table();

// Binds host for the life of the object.
class BoundHost {
 public:
  explicit BoundHost(Host& host);
  ~BoundHost();
  BoundHost(const BoundHost&) = delete;
  BoundHost& operator=(const BoundHost&) = delete;

 private:
  Host* previous_;
};

}  // namespace pbhost
