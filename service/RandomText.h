#pragma once

#include <QString>

// Identifiers, tokens and confirmation numbers, all drawn from the system's secure source.
namespace parlo::RandomText {

// `bytes` random bytes as lowercase hexadecimal digits.
QString hex(int bytes);

// `count` random decimal digits (leading zeros kept).
QString digits(int count);

} // namespace parlo::RandomText
