#include "antiidle/transferrate.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace kivra::antiidle {

namespace {

constexpr int kSignificantDigits = 3;
// Below this the general format turns scientific as well.
constexpr int kSmallestFixedExponent = -5;

// "2.500" -> "2.5", "12.0" -> "12".
QString WithoutTrailingZeros(QString digits) {
    if (!digits.contains(QLatin1Char('.')))
        return digits;
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    if (digits.endsWith(QLatin1Char('.')))
        digits.chop(1);
    return digits;
}

} // namespace

double TransferRate(std::int64_t bytes, std::int64_t ms) {
    return (static_cast<double>(bytes) / 1024.0) /
           (static_cast<double>(std::max<std::int64_t>(ms, 1)) * 0.001);
}

QString FormatRate(double rate) {
    if (!std::isfinite(rate) || rate == 0)
        return QStringLiteral("0");
    // Rounded to the significant digits first: the exponent after rounding decides the form.
    // QString::number writes '.' whatever the locale, unlike printf once Qt has set it.
    const QString scientific = QString::number(rate, 'e', kSignificantDigits - 1);
    const qsizetype e = scientific.indexOf(QLatin1Char('e'));
    const int exponent = scientific.mid(e + 1).toInt();
    QString text;
    if (exponent >= kSignificantDigits || exponent < kSmallestFixedExponent) {
        text = WithoutTrailingZeros(scientific.left(e)) + QLatin1Char('E') +
               QLatin1Char(exponent < 0 ? '-' : '+') +
               QStringLiteral("%1").arg(std::abs(exponent), 3, 10, QLatin1Char('0'));
    } else {
        text = WithoutTrailingZeros(QString::number(rate, 'f', kSignificantDigits - 1 - exponent));
    }
    return text.replace(QLatin1Char('.'), QLocale::system().decimalPoint());
}

int RateValue(double rate) {
    // Halves go to the even neighbour, as the program rounds everywhere.
    const double value = std::nearbyint(rate * 21 * 9);
    if (!(value < static_cast<double>(std::numeric_limits<int>::max())))
        return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

} // namespace kivra::antiidle
