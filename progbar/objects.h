// Geometry of the text screen: 1-based columns and rows.
#pragma once

#include <cstdint>

// A column and a row, or, used as a size, a width and a height.
struct zPoint {
  std::int16_t x = 0;
  std::int16_t y = 0;
};

// a is the first corner (left column, top row); b is the opposite one.
struct zRect {
  zPoint a;
  zPoint b;

  zRect(std::int16_t ax, std::int16_t ay, std::int16_t bx, std::int16_t by) : a{ax, ay}, b{bx, by} {}
  zRect(const zRect& other) = default;
  zRect& operator=(const zRect& other) = default;
};
