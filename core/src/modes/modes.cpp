// Parsers of the caller-facing mode strings: whole string, byte for byte, no trimming.
#include "tessaline/modes.hpp"

#include <array>
#include <utility>

namespace tessaline {
namespace {

template <class Mode, std::size_t N>
ModeParse<Mode> parse_mode(std::string_view text, const std::array<std::pair<std::string_view, Mode>, N>& names,
                           std::string_view error_prefix) {
  for (const auto& [name, mode] : names)
    if (text == name) return mode;
  std::string message(error_prefix);
  message.append(text);
  return message;
}

}  // namespace

ModeParse<RoundingMode> RoundingMode::from_str(std::string_view text) {
  // Every mode's text, from the list of modes (tessaline/modes.hpp).
#define TESSALINE_MODE_NAME(CTX, MODE, VALUE, TEXT, STEP, FIELD) {TEXT, MODE},
  static constexpr std::pair<std::string_view, RoundingMode> rows[] = {
      TESSALINE_ROUNDING_MODE_ROWS(TESSALINE_MODE_NAME, )};
  static constexpr std::array names = std::to_array(rows);
#undef TESSALINE_MODE_NAME
  return parse_mode(text, names, "Unknown rounding mode: ");
}

ModeParse<OutOfRangeMode> OutOfRangeMode::from_str(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, OutOfRangeMode>, 2> names{{
      {"clamp", Clamp},
      {"wrap", Wrap},
  }};
  return parse_mode(text, names, "Unknown out_of_range mode: ");
}

}  // namespace tessaline
