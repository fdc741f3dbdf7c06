// The binary interface between the host (pbhost) and a PEX module.
// The host fills one PexHostApi and calls the module's exported
// pex_entry(api, argc, argv). Everything a PEX does to the caller's
// screen, keyboard, clock, files, memory and random numbers goes through
// this table. Plain C layout so that the two sides need share nothing else.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

extern "C" {

// Version 2 added plain_mode_on, version 3 file_changed_ns; a PEX checks
// the version before it calls them.
inline constexpr std::uint32_t kPexApiVersion = 3;

// The host's system configuration record; a PEX reads only node_count.
struct PexHostConfig {
  std::int16_t node_count;  // nodes are numbered 1 .. node_count
};

struct PexFile;  // a file opened by the host for the PEX, with DOS semantics

// DOS find-first / find-next record.
struct PexFindData {
  char name[13];        // 8.3 name as found
  std::uint8_t attrib;  // DOS attribute bits
  std::uint32_t size;
  void* host_state;  // the host's, do not touch
};

// The PC BIOS data area, segment 0040h, as the host emulates it, with the
// keyboard ring at its documented offsets; words are little-endian.
inline constexpr std::size_t kBiosDataSize = 0x100;
// Words holding offsets in the segment: the next key to read, where the
// next key goes, and the ring's first slot and the end past its last.
inline constexpr std::uint16_t kKbHeadField = 0x1A;
inline constexpr std::uint16_t kKbTailField = 0x1C;
inline constexpr std::uint16_t kKbStartField = 0x80;
inline constexpr std::uint16_t kKbEndField = 0x82;
// The standard ring: 16 slots of one key word each.
inline constexpr std::uint16_t kKbRingStart = 0x1E;
inline constexpr std::uint16_t kKbRingEnd = 0x3E;

struct PexHostApi {
  std::uint32_t version;  // kPexApiVersion

  // Host data, valid before pex_entry is called.
  std::int16_t node_number;
  const char* host_dir;  // ends in a separator
  const PexHostConfig* host_config;
  std::uint8_t* bios_data;  // kBiosDataSize bytes, segment 0040h

  // Host operations.
  void (*goto_xy)(std::int16_t col, std::int16_t row);
  void (*set_color)(std::uint8_t attr);
  unsigned char (*poll_key)();  // 0 when no key is waiting
  void (*pause_ms)(std::int32_t ms);
  void (*menu_function)(std::int16_t number, const char* data);
  void (*prepare_hangup)();
  void (*hang_up)();
  void (*pex_exit)();  // does not return

  // Standard library routines with the host's semantics: output goes to
  // the caller's screen, files have DOS semantics, paths are DOS paths.
  int (*vprintf)(const char* format, std::va_list args);
  int (*puts)(const char* text);
  int (*putchar)(int ch);
  PexFile* (*fopen)(const char* path, const char* mode);
  std::size_t (*fread)(void* buf, std::size_t size, std::size_t count, PexFile* f);
  char* (*fgets)(char* buf, int n, PexFile* f);
  int (*fseek)(PexFile* f, long offset, int whence);
  long (*ftell)(PexFile* f);
  int (*fclose)(PexFile* f);
  int (*unlink)(const char* path);
  int (*rename)(const char* from, const char* to);
  void* (*malloc)(std::size_t size);
  void (*free)(void* p);
  int (*rand)();  // 0 .. 32767
  void (*srand)(unsigned seed);
  long (*time)();                                                        // seconds
  int (*findfirst)(const char* pattern, PexFindData* data, int attrib);  // 0 found, -1 none
  int (*findnext)(PexFindData* data);                                    // 0 found, -1 none
  int (*get_attrib)(const char* path);                                   // attribute bits, -1 failure
  int (*set_attrib)(const char* path, int attrib);                       // 0 or -1

  // Since version 2. The PEX runs in plain mode for a screen reader by a
  // setting of its own, which the host did not ask for: the host serves
  // the caller plain from now on.
  void (*plain_mode_on)();

  // Since version 3. When the open file last changed (its inode's change
  // time, which no writer can set back), in nanoseconds since the epoch;
  // -1 when unknown.
  std::int64_t (*file_changed_ns)(PexFile* f);
};

// The symbol every PEX module exports.
using PexEntryFn = int (*)(const PexHostApi* api, int argc, char** argv);
inline constexpr const char* kPexEntrySymbol = "pex_entry";

}  // extern "C"
