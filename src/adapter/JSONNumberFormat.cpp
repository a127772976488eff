// SPDX-License-Identifier: MIT

#include "JSONNumberFormat.h"

#include <QVarLengthArray>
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

// The value of at most 15 decimal digits.
quint64 wholeValue(const std::string &digits)
{
    quint64 value = 0;
    for (const char digit : digits)
        value = value * 10 + quint64(digit - '0');
    return value;
}

// The units of a number's text as it is written.
using Units = QVarLengthArray<char16_t, 64>;

void append(Units &out, const char *text, qsizetype length)
{
    const qsizetype at = out.size();
    out.resize(at + length);
    for (qsizetype i = 0; i < length; ++i)
        out[at + i] = char16_t(static_cast<unsigned char>(text[i]));
}

void append(Units &out, QStringView text)
{
    out.append(text.utf16(), text.size());
}

// Appends value in decimal.
void appendDecimal(Units &out, qint64 value)
{
    char digits[24];
    int at = int(sizeof digits);
    const bool negative = value < 0;
    quint64 rest = negative ? quint64(0) - quint64(value) : quint64(value);
    do {
        digits[--at] = char('0' + rest % 10);
        rest /= 10;
    } while (rest > 0);
    if (negative)
        digits[--at] = '-';
    append(out, digits + at, qsizetype(sizeof digits) - at);
}

// Whether number is a whole number of up to 15 digits other than minus zero, which the
// general format writes as it is.
bool isPlainWhole(QStringView number)
{
    const qsizetype sign = number.startsWith(u'-') ? 1 : 0;
    const qsizetype digits = number.size() - sign;
    if (digits < 1 || digits > JSONNumberFormat::Precision)
        return false;
    if (number[sign] == u'0')
        return digits == 1 && sign == 0;
    return std::all_of(number.begin() + sign, number.end(), [](QChar c) { return isDigit(c); });
}

// A JSON number as sign, significant digits and point: its value is 0.<digits> * 10^point.
struct Decimal {
    bool negative = false;
    // The first significant digits (no leading zeros; none for zero): one more than the
    // precision, which is all that rounding looks at.
    char digits[JSONNumberFormat::Precision + 1];
    int count = 0;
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
    qint64 lead = 0; // zeros before the first significant digit
    const auto take = [&](QChar digit) {
        if (decimal.count == 0 && digit == u'0')
            ++lead;
        else if (decimal.count < int(sizeof decimal.digits))
            decimal.digits[decimal.count++] = char(digit.unicode());
    };
    qsizetype intDigits = 0;
    while (i < n && isDigit(number[i])) {
        take(number[i++]);
        ++intDigits;
    }
    if (intDigits == 0)
        return std::nullopt;
    if (i < n && number[i] == u'.') {
        ++i;
        const qsizetype start = i;
        while (i < n && isDigit(number[i]))
            take(number[i++]);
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
            exponent = (decimal.negativeExponent ? -1 : 1) * qint64(wholeValue(exponentDigits));
    }
    if (i != n)
        return std::nullopt;

    decimal.point = qint64(intDigits) + exponent - lead;
    return decimal;
}

// Rounds half away from zero to the precision (a carry out of the first digit makes
// "1" and moves the point) and drops trailing zeros.
void roundToPrecision(Decimal &decimal)
{
    char *digits = decimal.digits;
    constexpr int precision = JSONNumberFormat::Precision;
    if (decimal.count > precision) {
        const bool up = digits[precision] >= '5';
        decimal.count = precision;
        if (up) {
            int k = precision;
            while (k > 0 && digits[k - 1] == '9')
                digits[--k] = '0';
            if (k == 0) {
                digits[0] = '1';
                decimal.count = 1;
                ++decimal.point;
            } else {
                ++digits[k - 1];
            }
        }
    }
    while (decimal.count > 1 && digits[decimal.count - 1] == '0')
        --decimal.count;
}

// Plain digits with the separator where the point is, or mantissa, "E", exponent below
// 0.0001 and from 1E15 on.
void write(Units &out, const Decimal &decimal, QStringView decimalSeparator)
{
    const char *digits = decimal.digits;
    const qint64 point = decimal.point;
    if (decimal.negative)
        out.append(u'-');
    const qint64 scientific = point - 1;
    const qint64 length = decimal.count;
    if (!decimal.hugeExponent.empty() || scientific < -4 || scientific >= JSONNumberFormat::Precision) {
        out.append(char16_t(digits[0]));
        if (length > 1) {
            append(out, decimalSeparator);
            append(out, digits + 1, length - 1);
        }
        out.append(u'E');
        if (decimal.hugeExponent.empty())
            appendDecimal(out, scientific);
        else
            append(out, exactSum(decimal.negativeExponent, decimal.hugeExponent, scientific));
    } else if (point <= 0) {
        out.append(u'0');
        append(out, decimalSeparator);
        out.insert(out.end(), qsizetype(-point), u'0');
        append(out, digits, length);
    } else if (point < length) {
        append(out, digits, point);
        append(out, decimalSeparator);
        append(out, digits + point, length - point);
    } else {
        append(out, digits, length);
        out.insert(out.end(), qsizetype(point - length), u'0');
    }
}

} // namespace

QString JSONNumberFormat::GeneralText(QStringView number, QStringView decimalSeparator)
{
    QString text;
    AppendGeneralText(text, number, decimalSeparator);
    return text;
}

void JSONNumberFormat::AppendGeneralText(QString &out, QStringView number, QStringView decimalSeparator)
{
    if (isPlainWhole(number)) {
        out.append(number);
        return;
    }
    std::optional<Decimal> decimal = readDecimal(number);
    if (!decimal) {
        out.append(number);
    } else if (decimal->count == 0) {
        out.append(u'0'); // zero has no sign
    } else {
        roundToPrecision(*decimal);
        Units text;
        write(text, *decimal, decimalSeparator);
        out.append(QStringView(text.constData(), text.size()));
    }
}
