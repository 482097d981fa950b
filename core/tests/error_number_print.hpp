#pragma once
// Lets GoogleTest show an error's number as its text rather than as raw bytes.
#include <ostream>

#include "tessaline/cast_error.hpp"

namespace tessaline {

inline void PrintTo(const ErrorNumber& n, std::ostream* os) {
  const char* tag = n.tag() == ErrorNumber::Tag::Float    ? "float"
                    : n.tag() == ErrorNumber::Tag::Signed ? "signed"
                                                          : "unsigned";
  *os << n.text() << " (" << tag << ")";
}

}  // namespace tessaline
