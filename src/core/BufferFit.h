// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>

// How much memory a reply's buffers keep for the next reply. Up to KeptBytes a buffer is
// kept whatever the next reply needs: a reply of up to some 10 MB after smaller ones then
// finds its memory there, where fresh pages would cost more than reading it. A larger
// buffer goes with the next reply that needs less than a quarter of it.
namespace BufferFit {

inline constexpr std::size_t KeptBytes = std::size_t(64) << 20;

// Whether a buffer of capacity units of Unit is to be let go of when need are needed.
template<typename Unit>
constexpr bool Oversized(std::size_t capacity, std::size_t need)
{
    return capacity * sizeof(Unit) > KeptBytes && capacity > 4 * need + 1024;
}

} // namespace BufferFit
