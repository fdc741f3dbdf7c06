// What a PEX is written against: the host's operations, data and library
// routines, reached only through the table that the host hands over.
// The module's exported pex_entry binds the table and calls pex_main.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "host/api/pex_api.h"

// Defined by the PEX: its main routine, called once per run.
int pex_main(int argc, char** argv);

namespace host {

// Binds the host's table (pex_entry does this; tests bind a recording host).
void bind(const PexHostApi* api);
const PexHostApi* api();

// Host data.
std::int16_t node_number();
const char* host_dir();
const PexHostConfig& host_config();
std::uint8_t* bios_data();

// Host operations.
void goto_xy(std::int16_t col, std::int16_t row);
void set_color(std::uint8_t attr);
unsigned char poll_key();
void pause_ms(std::int32_t ms);
void menu_function(std::int16_t number, const char* data);
void prepare_hangup();
void hang_up();
[[noreturn]] void pex_exit();
// Tells a host of version 2 or later; an older one has no such operation.
void plain_mode_on();

// Library routines.
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int vprintf(const char* format, std::va_list args);
int puts(const char* text);
int putchar(int ch);
using File = PexFile;
File* fopen(const char* path, const char* mode);
std::size_t fread(void* buf, std::size_t size, std::size_t count, File* f);
char* fgets(char* buf, int n, File* f);
int fseek(File* f, long offset, int whence);
long ftell(File* f);
int fclose(File* f);
int unlink(const char* path);
int rename(const char* from, const char* to);
// When the open file last changed, in ns; -1 from a host before version 3.
[[nodiscard]] std::int64_t file_changed_ns(File* f);
void* malloc(std::size_t size);
void free(void* p);
int rand();
void srand(unsigned seed);
long time();
using FindData = PexFindData;
int findfirst(const char* pattern, FindData* data, int attrib);
int findnext(FindData* data);
int get_attrib(const char* path);
int set_attrib(const char* path, int attrib);

}  // namespace host
