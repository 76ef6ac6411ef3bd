// The series work area: one static area of 100000 32-bit words shared by
// the series, paired-data, word-order repair and tag routines. Its first
// 50000 words are TSBUF, the block being worked on; the 50000 words after
// it are the second half (compressed data, or the rest of a block that
// needs the whole area). No two series operations run at the same time, so
// whoever runs owns the whole area until it returns.
//
// The area holds words: values go in and out through krd_real/krd_word and
// krd_get_double/krd_put_double, never through a cast of the storage.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <span>

constexpr std::size_t kTsbufWords = 50000;       // words of TSBUF
constexpr std::size_t kTsareaWords = 2 * kTsbufWords;  // TSBUF and the second half

struct TsbufBlock {
    std::array<int32_t, kTsareaWords> words{};

    // The whole area, 100000 words.
    std::span<int32_t> area() { return words; }
    // TSBUF: the first 50000 words.
    std::span<int32_t> buf() { return std::span<int32_t>(words).first(kTsbufWords); }
    // The second half: the 50000 words after TSBUF.
    std::span<int32_t> second() { return std::span<int32_t>(words).subspan(kTsbufWords); }
};
extern TsbufBlock TSBUF;

// A single-precision value kept in a word, and back.
inline float krd_real(int32_t word) { return std::bit_cast<float>(word); }
inline int32_t krd_word(float value) { return std::bit_cast<int32_t>(value); }

// A double narrowed to single precision; values beyond its range become
// infinities of their sign (never an undefined conversion).
inline float krd_to_single(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (value > kMax) return std::numeric_limits<float>::infinity();
    if (value < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// A word pair outside its array is a program error: the run stops.
[[noreturn]] void krd_pair_out_of_range(std::size_t k, std::size_t size);

// The double held in words k and k + 1 (k counted from 1) of an array, in
// memory order.
inline double krd_get_double(std::span<const int32_t> words, std::size_t k) {
    if (k < 1 || k + 1 > words.size()) krd_pair_out_of_range(k, words.size());
    return std::bit_cast<double>(std::array<int32_t, 2>{words[k - 1], words[k]});
}
inline void krd_put_double(std::span<int32_t> words, std::size_t k, double value) {
    if (k < 1 || k + 1 > words.size()) krd_pair_out_of_range(k, words.size());
    const auto pair = std::bit_cast<std::array<int32_t, 2>>(value);
    words[k - 1] = pair[0];
    words[k] = pair[1];
}
