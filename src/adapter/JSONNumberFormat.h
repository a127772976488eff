// SPDX-License-Identifier: MIT

#pragma once

#include <QString>
#include <QStringView>

// The text a number member gets in the reply table: general format with up to 15
// significant digits and the given decimal separator. Works on the decimal digits of
// the JSON text itself, so no binary rounding creeps in and no range is too large.
class JSONNumberFormat
{
public:
    // number: a JSON number as received ("-3.70", "1e20"). Whole numbers of up to 15
    // digits come out as plain digits; below 0.0001 or from 1E15 on, the form is
    // mantissa, "E", exponent ("1E20", "1.5E-7"). Zero has no sign. Text that is not a
    // JSON number comes back unchanged.
    static QString GeneralText(QStringView number, QStringView decimalSeparator);
    // The same, appended to out: a caller that keeps out from one number to the next
    // allocates nothing.
    static void AppendGeneralText(QString &out, QStringView number, QStringView decimalSeparator);

    static constexpr int Precision = 15;
};
