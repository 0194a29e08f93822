// Flic layout shared by the reader and the writer: header offsets, magic numbers, chunk
// types, and the chunk decoder that turns one frame's bytes into pixels.
#pragma once

#include <cstdint>
#include <span>

namespace tov::flic {

constexpr uint32_t kHeaderBytes = 128;
constexpr uint32_t kFrameHeaderBytes = 16;
constexpr uint32_t kChunkHeaderBytes = 6;
constexpr uint16_t kMagicFli = 0xAF11;
constexpr uint16_t kMagicFlc = 0xAF12;
constexpr uint16_t kFrameMagic = 0xF1FA;
constexpr uint32_t kMaxSide = 4096;
constexpr uint32_t kBufferBytes = 64000;

// Header field offsets.
constexpr uint32_t kFieldSize = 0, kFieldMagic = 4, kFieldFrames = 6, kFieldWidth = 8, kFieldHeight = 10,
                   kFieldDepth = 12, kFieldFlags = 14, kFieldSpeed = 16, kFieldExactTime = 26, kFieldAspectX = 38,
                   kFieldAspectY = 40, kFieldFrame1 = 80, kFieldFrame2 = 84;

enum ChunkType : uint16_t {
  kColour256 = 4,
  kWordDelta = 7,
  kColour64 = 11,
  kLineDelta = 12,
  kBlack = 13,
  kByteRun = 15,
  kCopy = 16,
};

// Where decoded pixels go: width × height pixels, rows pitch bytes apart.
struct Canvas {
  uint8_t *pixels;
  uint32_t width, height, pitch;
};

// Decodes the chunks of one frame (the bytes after its 16-byte header) into the canvas
// and the palette (768 bytes). Every read stays inside the frame, every write inside the
// canvas. Returns true when a palette chunk was seen.
bool decode_chunks(std::span<const uint8_t> frame, uint32_t chunk_count, const Canvas &canvas, uint8_t *palette);

}  // namespace tov::flic
