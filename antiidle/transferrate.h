#pragma once
// The transfer rate an Anti-Idle GET reports, and the value it feeds to the counters.

#include <QString>
#include <cstdint>

namespace kivra::antiidle {

// Kilobytes per second of `bytes` received in `ms` milliseconds. A transfer done within the
// clock's first millisecond is taken as lasting one: it has no rate of its own, and dividing by
// zero would put infinity on the counters.
double TransferRate(std::int64_t bytes, std::int64_t ms);

// In general number format with 3 significant digits: fixed notation without trailing zeros
// while the integer part has at most 3 digits ("2.35", "12", "0.5"), else scientific with at
// least three exponent digits ("1.23E+003"); the system's decimal separator.
QString FormatRate(double rate);

// The success value of a GET: rate x 21 x 9 rounded to the nearest integer (halves to even), so
// the graph stores rate x 189 / 40 pixels.
// A rate too large for the counters is held at their largest value.
int RateValue(double rate);

} // namespace kivra::antiidle
