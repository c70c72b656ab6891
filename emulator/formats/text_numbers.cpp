/*
 * Parses whole words as numbers with from_chars, which ignores the locale, after dropping a
 * leading plus; a word with anything left over is refused.
 */
#include "formats/text_numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace qobemu {
namespace {

// from_chars takes no '+'; C's printf writes one with "%+g" and some exporters do.
std::string_view without_plus(std::string_view word) {
    // The second character is checked so that "+-5" does not turn into -5; it keeps its plus,
    // which from_chars refuses.
    if (word.size() >= 2 && word[0] == '+' && word[1] != '-' && word[1] != '+') {
        word.remove_prefix(1);
    }
    return word;
}

template <class T>
std::errc read_whole(std::string_view word, T* value) {
    const char* end = word.data() + word.size();
    const auto result = std::from_chars(word.data(), end, *value);
    if (result.ec == std::errc() && result.ptr != end) return std::errc::invalid_argument;
    return result.ec;
}

}  // namespace

bool parse_real(std::string_view word, double* value) {
    word = without_plus(word);
    const std::errc read = read_whole(word, value);
    if (read != std::errc::result_out_of_range) return read == std::errc();
    // Beyond double, over or under: long double's wider exponent tells which.
    long double wide = 0;
    // Where long double is wide enough, 1e400 becomes infinity and 1e-400 zero. Parsing again also
    // catches "1e400x", whose range error hides its tail in the first pass.
    if (read_whole(word, &wide) != std::errc()) return false;
    const double magnitude = std::fabs(wide) > std::numeric_limits<double>::max()
                                 ? std::numeric_limits<double>::infinity()
                                 : 0.0;
    *value = wide < 0 ? -magnitude : magnitude;
    return true;
}

bool parse_integer(std::string_view word, long long* value) {
    return read_whole(without_plus(word), value) == std::errc();
}

}  // namespace qobemu
