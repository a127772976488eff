// SPDX-License-Identifier: MIT

#include "JSONNumberFormat.h"

#include <QtGlobal>

#include <algorithm>
#include <optional>
#include <string>

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The decimal text of (negative ? -magnitude : magnitude) + delta, where magnitude has
// more digits than delta (so the sign stays) and no leading zero.
QString exactSum(bool negative, std::string magnitude, qint64 delta)
{
    // adding delta to a negative value takes it off the magnitude, and the other way round
    const bool add = negative == (delta < 0);
    quint64 rest = delta < 0 ? quint64(0) - quint64(delta) : quint64(delta);
    int carry = 0;
    for (size_t k = magnitude.size(); k-- > 0 && (rest > 0 || carry != 0);) {
        int digit = magnitude[k] - '0' + (add ? 1 : -1) * (int(rest % 10) + carry);
        rest /= 10;
        carry = 0;
        if (digit > 9) {
            digit -= 10;
            carry = 1;
        } else if (digit < 0) {
            digit += 10;
            carry = 1;
        }
        magnitude[k] = char('0' + digit);
    }
    if (carry != 0)
        magnitude.insert(magnitude.begin(), '1'); // only when adding: the magnitude is larger
    // more than 15 digits without leading zeros, and delta far smaller: never all zeros
    const size_t lead = magnitude.find_first_not_of('0');
    if (lead == std::string::npos)
        return QStringLiteral("0");
    QString text = QString::fromLatin1(magnitude.data() + lead, qsizetype(magnitude.size() - lead));
    if (negative)
        text.prepend(u'-');
    return text;
}

// A JSON number as sign, significant digits and point: its value is 0.<digits> * 10^point.
struct Decimal {
    bool negative = false;
    std::string digits; // without leading zeros; empty for zero
    qint64 point = 0;
    // An exponent of more than 15 digits, kept as text and added in only when written,
    // so that no arithmetic overflows and the exponent shown is exact.
    std::string hugeExponent;
    bool negativeExponent = false;
};

// The parts of a JSON number's text; nullopt for text that is not one.
std::optional<Decimal> readDecimal(QStringView number)
{
    Decimal decimal;
    qsizetype i = 0;
    const qsizetype n = number.size();
    decimal.negative = i < n && number[i] == u'-';
    if (decimal.negative)
        ++i;
    std::string &digits = decimal.digits;
    digits.reserve(size_t(n));
    qsizetype intDigits = 0;
    while (i < n && isDigit(number[i])) {
        digits.push_back(char(number[i++].unicode()));
        ++intDigits;
    }
    if (intDigits == 0)
        return std::nullopt;
    if (i < n && number[i] == u'.') {
        ++i;
        const qsizetype start = i;
        while (i < n && isDigit(number[i]))
            digits.push_back(char(number[i++].unicode()));
        if (i == start)
            return std::nullopt;
    }
    qint64 exponent = 0;
    if (i < n && (number[i] == u'e' || number[i] == u'E')) {
        ++i;
        if (i < n && (number[i] == u'+' || number[i] == u'-'))
            decimal.negativeExponent = number[i++] == u'-';
        const qsizetype start = i;
        std::string exponentDigits;
        while (i < n && isDigit(number[i])) {
            if (!exponentDigits.empty() || number[i] != u'0')
                exponentDigits.push_back(char(number[i].unicode()));
            ++i;
        }
        if (i == start)
            return std::nullopt;
        if (exponentDigits.size() > size_t(JSONNumberFormat::Precision))
            decimal.hugeExponent = std::move(exponentDigits);
        else if (!exponentDigits.empty())
            exponent = (decimal.negativeExponent ? -1 : 1) * std::stoll(exponentDigits);
    }
    if (i != n)
        return std::nullopt;

    const size_t lead = std::min(digits.find_first_not_of('0'), digits.size());
    digits.erase(0, lead);
    decimal.point = qint64(intDigits) + exponent - qint64(lead);
    return decimal;
}

// Rounds half away from zero to the precision (a carry out of the first digit makes
// "1" and moves the point) and drops trailing zeros.
void roundToPrecision(Decimal &decimal)
{
    std::string &digits = decimal.digits;
    constexpr size_t precision = JSONNumberFormat::Precision;
    if (digits.size() > precision) {
        const bool up = digits[precision] >= '5';
        digits.resize(precision);
        if (up) {
            size_t k = precision;
            while (k > 0 && digits[k - 1] == '9')
                digits[--k] = '0';
            if (k == 0) {
                digits.assign(1, '1');
                ++decimal.point;
            } else {
                ++digits[k - 1];
            }
        }
    }
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
}

// Plain digits with the separator where the point is, or mantissa, "E", exponent below
// 0.0001 and from 1E15 on.
QString written(const Decimal &decimal, QStringView decimalSeparator)
{
    const std::string &digits = decimal.digits;
    const qint64 point = decimal.point;
    QString out;
    if (decimal.negative)
        out.append(u'-');
    const qint64 scientific = point - 1;
    const qint64 length = qint64(digits.size());
    if (!decimal.hugeExponent.empty() || scientific < -4 || scientific >= JSONNumberFormat::Precision) {
        out.append(QLatin1Char(digits[0]));
        if (length > 1) {
            out.append(decimalSeparator);
            out.append(QLatin1StringView(digits.data() + 1, length - 1));
        }
        out.append(u'E');
        out.append(decimal.hugeExponent.empty() ? QString::number(scientific)
                                                : exactSum(decimal.negativeExponent, decimal.hugeExponent, scientific));
    } else if (point <= 0) {
        out.append(u'0');
        out.append(decimalSeparator);
        out.append(QString(qsizetype(-point), u'0'));
        out.append(QLatin1StringView(digits.data(), length));
    } else if (point < length) {
        out.append(QLatin1StringView(digits.data(), point));
        out.append(decimalSeparator);
        out.append(QLatin1StringView(digits.data() + point, length - point));
    } else {
        out.append(QLatin1StringView(digits.data(), length));
        out.append(QString(qsizetype(point - length), u'0'));
    }
    return out;
}

} // namespace

QString JSONNumberFormat::GeneralText(QStringView number, QStringView decimalSeparator)
{
    std::optional<Decimal> decimal = readDecimal(number);
    if (!decimal)
        return number.toString();
    if (decimal->digits.empty())
        return QStringLiteral("0"); // zero has no sign
    roundToPrecision(*decimal);
    return written(*decimal, decimalSeparator);
}
