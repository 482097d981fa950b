#pragma once
// The chunks in which a driver with a map index asks a level loop which elements may hit the map:
// at most kMapChunk elements, answered by a mask of one bit per element (bit i % 64 of word
// i / 64; the bits at and past the chunk's length are zero).
#include <cstddef>
#include <cstdint>

namespace tessaline {

inline constexpr std::size_t kMapChunk = 1024;
inline constexpr std::size_t kMapChunkWords = kMapChunk / 64;

// A loop that marks, in a chunk of m <= kMapChunk elements, every element that may hit the map
// whose filter it reads (an exact index marks only hits), and writes all kMapChunkWords words.
template <class Filter>
using CandidateLoop = void (*)(const std::byte* source, std::size_t m, const Filter& filter, std::uint64_t* masks);

}  // namespace tessaline
