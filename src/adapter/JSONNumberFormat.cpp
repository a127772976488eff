#include "JSONNumberFormat.h"

#include <QtGlobal>

#include <string>

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

QString JSONNumberFormat::GeneralText(QStringView number, QStringView decimalSeparator)
{
    // Read sign, digits and exponent: the value is 0.<digits> * 10^point.
    qsizetype i = 0;
    const qsizetype n = number.size();
    const bool negative = i < n && number[i] == u'-';
    if (negative)
        ++i;
    std::string digits;
    digits.reserve(size_t(n));
    qsizetype intDigits = 0;
    while (i < n && isDigit(number[i])) {
        digits.push_back(char(number[i++].unicode()));
        ++intDigits;
    }
    if (intDigits == 0)
        return number.toString();
    if (i < n && number[i] == u'.') {
        ++i;
        const qsizetype start = i;
        while (i < n && isDigit(number[i]))
            digits.push_back(char(number[i++].unicode()));
        if (i == start)
            return number.toString();
    }
    // Beyond this bound the exponent only says "absurdly large or small"; stopping
    // there keeps the arithmetic below from overflowing.
    constexpr qint64 exponentBound = qint64(1) << 50;
    qint64 exponent = 0;
    if (i < n && (number[i] == u'e' || number[i] == u'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (number[i] == u'+' || number[i] == u'-'))
            negativeExponent = number[i++] == u'-';
        const qsizetype start = i;
        while (i < n && isDigit(number[i])) {
            if (exponent < exponentBound)
                exponent = exponent * 10 + (number[i].unicode() - u'0');
            ++i;
        }
        if (i == start)
            return number.toString();
        if (negativeExponent)
            exponent = -exponent;
    }
    if (i != n)
        return number.toString();

    qint64 point = qint64(intDigits) + exponent;
    size_t lead = 0;
    while (lead < digits.size() && digits[lead] == '0')
        ++lead;
    if (lead == digits.size())
        return QStringLiteral("0");
    digits.erase(0, lead);
    point -= qint64(lead);

    // Round half away from zero to the precision; a carry out of the first digit
    // makes "1" and moves the point.
    if (digits.size() > size_t(Precision)) {
        const bool up = digits[size_t(Precision)] >= '5';
        digits.resize(size_t(Precision));
        if (up) {
            qsizetype k = Precision - 1;
            while (k >= 0 && digits[size_t(k)] == '9')
                digits[size_t(k--)] = '0';
            if (k < 0) {
                digits.assign(1, '1');
                ++point;
            } else {
                ++digits[size_t(k)];
            }
        }
    }
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    QString out;
    if (negative)
        out.append(u'-');
    const qint64 scientific = point - 1;
    const qint64 length = qint64(digits.size());
    if (scientific < -4 || scientific >= Precision) {
        out.append(QLatin1Char(digits[0]));
        if (length > 1) {
            out.append(decimalSeparator);
            out.append(QLatin1StringView(digits.data() + 1, length - 1));
        }
        out.append(u'E');
        out.append(QString::number(scientific));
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
