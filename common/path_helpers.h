// DOS path and string helpers shared by both programs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace glidran {

// Paths live in 80-byte buffers: 79 characters and the terminator.
inline constexpr std::size_t kPathBufSize = 80;

// Directory part of path with its trailing separator, or ".\\".
// Result lives in a static 81-byte buffer overwritten by every call;
// a path longer than 80 characters gives nullptr (never a cut name).
char* basedir(const char* path);

// dest = src with its extension replaced by ext, ext appended, or the
// extension removed when ext is nullptr. dest needs strlen(src)+strlen(ext)+1.
char* file_chext(char* dest, const char* src, const char* ext);

// Removes n characters of s from index on, in place.
char* strdel(char* s, std::uint16_t index, std::uint16_t n);

// Copies a path built elsewhere into an 80-byte buffer; false (and dest
// untouched) when it does not fit.
bool copy_path(char (&dest)[kPathBufSize], const char* src);

// dest = dir followed by name; false (dest untouched) when it does not fit.
bool join_path(char (&dest)[kPathBufSize], const char* dir, const char* name);

// dest = file_chext(src, ext); false (dest untouched) when it does not fit.
bool chext_path(char (&dest)[kPathBufSize], const char* src, const char* ext);

}  // namespace glidran
