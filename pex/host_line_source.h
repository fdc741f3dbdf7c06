// The INI reader's file access, through the host's text-mode files.
#pragma once

#include "host/api/pex_host.h"
#include "ini/ini_get_string.h"

namespace pex {

class HostLineSource : public ini::LineSource {
 public:
  HostLineSource() = default;
  ~HostLineSource() override { close(); }
  HostLineSource(const HostLineSource&) = delete;
  HostLineSource& operator=(const HostLineSource&) = delete;

  bool open(const char* path) override;
  bool read_line(char* buf, int size) override;
  void close() override;

 private:
  host::File* file_ = nullptr;
};

}  // namespace pex
