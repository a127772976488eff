#include "JSONNumberFormat.h"

#include <QtGlobal>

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
    const size_t lead = magnitude.find_first_not_of('0');
    return QString::fromLatin1((negative ? "-" : "") + magnitude.substr(lead));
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
    // The exponent as written; one of more than 15 digits is kept as text and added in
    // at the end, so that no arithmetic overflows and the exponent shown is exact.
    qint64 exponent = 0;
    bool negativeExponent = false;
    std::string hugeExponent;
    if (i < n && (number[i] == u'e' || number[i] == u'E')) {
        ++i;
        if (i < n && (number[i] == u'+' || number[i] == u'-'))
            negativeExponent = number[i++] == u'-';
        const qsizetype start = i;
        std::string exponentDigits;
        while (i < n && isDigit(number[i])) {
            if (!exponentDigits.empty() || number[i] != u'0')
                exponentDigits.push_back(char(number[i].unicode()));
            ++i;
        }
        if (i == start)
            return number.toString();
        if (exponentDigits.size() > size_t(Precision))
            hugeExponent = std::move(exponentDigits);
        else if (!exponentDigits.empty())
            exponent = (negativeExponent ? -1 : 1) * std::stoll(exponentDigits);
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
    if (!hugeExponent.empty() || scientific < -4 || scientific >= Precision) {
        out.append(QLatin1Char(digits[0]));
        if (length > 1) {
            out.append(decimalSeparator);
            out.append(QLatin1StringView(digits.data() + 1, length - 1));
        }
        out.append(u'E');
        out.append(hugeExponent.empty() ? QString::number(scientific)
                                        : exactSum(negativeExponent, hugeExponent, scientific));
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
