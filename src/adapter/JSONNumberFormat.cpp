// SPDX-License-Identifier: MIT

#include "JSONNumberFormat.h"

#include <QVarLengthArray>
#include <QtGlobal>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string>

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The decimal text of (negative ? -magnitude : magnitude) + delta, where magnitude has
// more digits than delta (so the sign stays) and no leading zero.
QString exactSum(bool negative, QStringView magnitudeDigits, qint64 delta)
{
    std::string magnitude = magnitudeDigits.toLatin1().toStdString();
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
    // An exponent of more than 15 digits, its digits in the number's text, added in only
    // when written, so that no arithmetic overflows and the exponent shown is exact.
    QStringView hugeExponent;
    bool negativeExponent = false;
};

// The parts of a JSON number's text into decimal; false for text that is not one.
bool readDecimal(QStringView number, Decimal &decimal)
{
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
        return false;
    if (i < n && number[i] == u'.') {
        ++i;
        const qsizetype start = i;
        while (i < n && isDigit(number[i]))
            take(number[i++]);
        if (i == start)
            return false;
    }
    qint64 exponent = 0;
    if (i < n && (number[i] == u'e' || number[i] == u'E')) {
        ++i;
        if (i < n && (number[i] == u'+' || number[i] == u'-'))
            decimal.negativeExponent = number[i++] == u'-';
        const qsizetype start = i;
        while (i < n && number[i] == u'0')
            ++i;
        const qsizetype significant = i;
        while (i < n && isDigit(number[i])) {
            // a longer exponent stays text
            if (i - significant < JSONNumberFormat::Precision)
                exponent = exponent * 10 + (number[i].unicode() - u'0');
            ++i;
        }
        if (i == start)
            return false;
        if (i - significant > JSONNumberFormat::Precision) {
            decimal.hugeExponent = number.sliced(significant, i - significant);
            exponent = 0;
        } else if (decimal.negativeExponent) {
            exponent = -exponent;
        }
    }
    if (i != n)
        return false;

    decimal.point = qint64(intDigits) + exponent - lead;
    return true;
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
// 0.0001 and from 1E15 on, appended to out in one piece.
void write(QString &out, const Decimal &decimal, QStringView decimalSeparator)
{
    const qint64 point = decimal.point;
    const qint64 scientific = point - 1;
    const bool exponentForm = !decimal.hugeExponent.isEmpty() || scientific < -4
                              || scientific >= JSONNumberFormat::Precision;
    const QString hugeExponent = decimal.hugeExponent.isEmpty()
                                     ? QString()
                                     : exactSum(decimal.negativeExponent, decimal.hugeExponent, scientific);
    // sign, 15 digits, separator, and either three zeros after it or "E" and an
    // exponent of up to 20 characters
    QVarLengthArray<char16_t, 64> text(40 + decimalSeparator.size() + hugeExponent.size());
    char16_t *at = text.data();
    const auto put = [&at](const auto *units, qint64 count) { at = std::copy_n(units, count, at); };
    const auto zeros = [&at](qint64 count) { at = std::fill_n(at, count, u'0'); };
    const auto separator = [&] { put(decimalSeparator.utf16(), decimalSeparator.size()); };

    const char *digits = decimal.digits;
    const qint64 length = decimal.count;
    if (decimal.negative)
        *at++ = u'-';
    if (exponentForm) {
        *at++ = char16_t(digits[0]);
        if (length > 1) {
            separator();
            put(digits + 1, length - 1);
        }
        *at++ = u'E';
        if (!hugeExponent.isEmpty()) {
            put(hugeExponent.utf16(), hugeExponent.size());
        } else {
            char exponent[24];
            put(exponent, std::to_chars(exponent, std::end(exponent), scientific).ptr - exponent);
        }
    } else if (point <= 0) {
        *at++ = u'0';
        separator();
        zeros(-point);
        put(digits, length);
    } else if (point < length) {
        put(digits, point);
        separator();
        put(digits + point, length - point);
    } else {
        put(digits, length);
        zeros(point - length);
    }
    out.append(reinterpret_cast<const QChar *>(text.constData()), at - text.constData());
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
    Decimal decimal;
    if (isPlainWhole(number) || !readDecimal(number, decimal)) {
        out.append(number);
    } else if (decimal.count == 0) {
        out.append(u'0'); // zero has no sign
    } else {
        roundToPrecision(decimal);
        write(out, decimal, decimalSeparator);
    }
}
