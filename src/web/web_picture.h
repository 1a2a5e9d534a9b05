#pragma once
// A program's 48 x 48 picture as a PNG file made in memory (stored deflate blocks, so nothing
// of the picture is lost or guessed).

#include <cstdint>
#include <string>

std::string picturePng(const uint8_t* rgba, uint32_t width, uint32_t height);
