// SPDX-License-Identifier: MIT

#include "CharsetDecoder.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <string_view>

// Windows, where Qt has no ICU: the charsets Qt does not know are decoded by the system
// (MultiByteToWideChar) with the code page our own table names for the charset.

namespace {

struct CodePage {
    std::string_view name;
    UINT id;
};

// IANA charset names and the common aliases of each, with the identifier Microsoft's
// "Code Page Identifiers" lists for it (its own name for the code page after it);
// charsets Windows has no code page for (ISO-8859-10, -11, -14, -16) are left out.
constexpr CodePage codePages[] = {
    // 1250 windows-1250 "ANSI Central European; Central European (Windows)"
    {"windows-1250", 1250},
    {"cp1250", 1250},
    {"x-cp1250", 1250},
    // 1251 windows-1251 "ANSI Cyrillic; Cyrillic (Windows)"
    {"windows-1251", 1251},
    {"cp1251", 1251},
    {"x-cp1251", 1251},
    // 1252 windows-1252 "ANSI Latin 1; Western European (Windows)"
    {"windows-1252", 1252},
    {"cp1252", 1252},
    {"x-cp1252", 1252},
    // 1253 windows-1253 "ANSI Greek; Greek (Windows)"
    {"windows-1253", 1253},
    {"cp1253", 1253},
    {"x-cp1253", 1253},
    // 1254 windows-1254 "ANSI Turkish; Turkish (Windows)"
    {"windows-1254", 1254},
    {"cp1254", 1254},
    {"x-cp1254", 1254},
    // 1255 windows-1255 "ANSI Hebrew; Hebrew (Windows)"
    {"windows-1255", 1255},
    {"cp1255", 1255},
    {"x-cp1255", 1255},
    // 1256 windows-1256 "ANSI Arabic; Arabic (Windows)"
    {"windows-1256", 1256},
    {"cp1256", 1256},
    {"x-cp1256", 1256},
    // 1257 windows-1257 "ANSI Baltic; Baltic (Windows)"
    {"windows-1257", 1257},
    {"cp1257", 1257},
    {"x-cp1257", 1257},
    // 1258 windows-1258 "ANSI/OEM Vietnamese; Vietnamese (Windows)"
    {"windows-1258", 1258},
    {"cp1258", 1258},
    {"x-cp1258", 1258},
    // 874 windows-874 "ANSI/OEM Thai (ISO 8859-11); Thai (Windows)"
    {"windows-874", 874},
    {"cp874", 874},
    {"dos-874", 874},
    // 28591 iso-8859-1 "ISO 8859-1 Latin 1; Western European (ISO)": the names Qt itself
    // does not take decode as Latin-1 all the same
    {"iso-8859-1", 28591},
    {"iso_8859-1:1987", 28591},
    {"iso-ir-100", 28591},
    {"latin1", 28591},
    {"l1", 28591},
    {"ibm819", 28591},
    {"cp819", 28591},
    {"csisolatin1", 28591},
    // 28592 iso-8859-2 "ISO 8859-2 Central European; Central European (ISO)"
    {"iso-8859-2", 28592},
    {"iso_8859-2:1987", 28592},
    {"iso-ir-101", 28592},
    {"latin2", 28592},
    {"l2", 28592},
    {"csisolatin2", 28592},
    // 28593 iso-8859-3 "ISO 8859-3 Latin 3"
    {"iso-8859-3", 28593},
    {"iso_8859-3:1988", 28593},
    {"iso-ir-109", 28593},
    {"latin3", 28593},
    {"l3", 28593},
    {"csisolatin3", 28593},
    // 28594 iso-8859-4 "ISO 8859-4 Baltic"
    {"iso-8859-4", 28594},
    {"iso_8859-4:1988", 28594},
    {"iso-ir-110", 28594},
    {"latin4", 28594},
    {"l4", 28594},
    {"csisolatin4", 28594},
    // 28595 iso-8859-5 "ISO 8859-5 Cyrillic"
    {"iso-8859-5", 28595},
    {"iso_8859-5:1988", 28595},
    {"iso-ir-144", 28595},
    {"cyrillic", 28595},
    {"csisolatincyrillic", 28595},
    // 28596 iso-8859-6 "ISO 8859-6 Arabic"
    {"iso-8859-6", 28596},
    {"iso_8859-6:1987", 28596},
    {"iso-ir-127", 28596},
    {"ecma-114", 28596},
    {"asmo-708", 28596},
    {"arabic", 28596},
    {"csisolatinarabic", 28596},
    // 28597 iso-8859-7 "ISO 8859-7 Greek"
    {"iso-8859-7", 28597},
    {"iso_8859-7:1987", 28597},
    {"iso-ir-126", 28597},
    {"elot_928", 28597},
    {"ecma-118", 28597},
    {"greek", 28597},
    {"greek8", 28597},
    {"csisolatingreek", 28597},
    // 28598 iso-8859-8 "ISO 8859-8 Hebrew; Hebrew (ISO-Visual)"
    {"iso-8859-8", 28598},
    {"iso_8859-8:1988", 28598},
    {"iso-ir-138", 28598},
    {"hebrew", 28598},
    {"csisolatinhebrew", 28598},
    // 38598 iso-8859-8-i "ISO 8859-8 Hebrew; Hebrew (ISO-Logical)" has the same characters
    // as 28598, which every system has (Wine has no 38598)
    {"iso-8859-8-i", 28598},
    {"csiso88598i", 28598},
    // 28599 iso-8859-9 "ISO 8859-9 Turkish"
    {"iso-8859-9", 28599},
    {"iso_8859-9:1989", 28599},
    {"iso-ir-148", 28599},
    {"latin5", 28599},
    {"l5", 28599},
    {"csisolatin5", 28599},
    // 28603 iso-8859-13 "ISO 8859-13 Estonian"
    {"iso-8859-13", 28603},
    {"csiso885913", 28603},
    // 28605 iso-8859-15 "ISO 8859-15 Latin 9"
    {"iso-8859-15", 28605},
    {"latin-9", 28605},
    {"latin9", 28605},
    {"csiso885915", 28605},
    // 20866 koi8-r "Russian (KOI8-R); Cyrillic (KOI8-R)"
    {"koi8-r", 20866},
    {"koi8", 20866},
    {"cskoi8r", 20866},
    // 21866 koi8-u "Ukrainian (KOI8-U); Cyrillic (KOI8-U)"
    {"koi8-u", 21866},
    {"cskoi8u", 21866},
    // 866 cp866 "OEM Russian; Cyrillic (DOS)"
    {"ibm866", 866},
    {"cp866", 866},
    {"866", 866},
    {"csibm866", 866},
    // 10000 macintosh "MAC Roman; Western European (Mac)"
    {"macintosh", 10000},
    {"mac", 10000},
    {"x-mac-roman", 10000},
    {"csmacintosh", 10000},
    // 20127 us-ascii "US-ASCII (7-bit)"
    {"us-ascii", 20127},
    {"ascii", 20127},
    {"us", 20127},
    {"iso646-us", 20127},
    {"iso-ir-6", 20127},
    {"ansi_x3.4-1968", 20127},
    {"ansi_x3.4-1986", 20127},
    {"iso_646.irv:1991", 20127},
    {"ibm367", 20127},
    {"cp367", 20127},
    {"csascii", 20127},
    // 932 shift_jis "ANSI/OEM Japanese; Japanese (Shift-JIS)"
    {"shift_jis", 932},
    {"sjis", 932},
    {"ms_kanji", 932},
    {"csshiftjis", 932},
    {"x-sjis", 932},
    {"windows-31j", 932},
    {"cswindows31j", 932},
    {"cp932", 932},
    {"ms932", 932},
    // 20932 EUC-JP "Japanese (JIS 0208-1990 and 0212-1990)": the EUC-JP table the system
    // decodes with (51932, "euc-jp", is not one every system's MultiByteToWideChar takes;
    // Wine's does not)
    {"euc-jp", 20932},
    {"x-euc-jp", 20932},
    {"cseucpkdfmtjapanese", 20932},
    {"extended_unix_code_packed_format_for_japanese", 20932},
    // 936 gb2312 "ANSI/OEM Simplified Chinese (PRC, Singapore); Chinese Simplified
    // (GB2312)", which is GBK: GB2312 and its extension
    {"gb2312", 936},
    {"csgb2312", 936},
    {"gb_2312-80", 936},
    {"iso-ir-58", 936},
    {"csiso58gb231280", 936},
    {"chinese", 936},
    {"euc-cn", 936},
    {"gbk", 936},
    {"x-gbk", 936},
    {"cp936", 936},
    {"ms936", 936},
    {"windows-936", 936},
    // 54936 GB18030 "Windows XP and later: GB18030 Simplified Chinese (4 byte); Chinese
    // Simplified (GB18030)" (not in Wine: there the name falls back like an unknown one)
    {"gb18030", 54936},
    {"csgb18030", 54936},
    // 950 big5 "ANSI/OEM Traditional Chinese (Taiwan; Hong Kong SAR, PRC); Chinese
    // Traditional (Big5)"
    {"big5", 950},
    {"csbig5", 950},
    {"cn-big5", 950},
    {"x-x-big5", 950},
    {"cp950", 950},
    // 949 ks_c_5601-1987 "ANSI/OEM Korean (Unified Hangul Code)": EUC-KR and its extension
    // (51949, "euc-kr", is not one every system's MultiByteToWideChar takes; Wine's does not)
    {"euc-kr", 949},
    {"cseuckr", 949},
    {"ks_c_5601-1987", 949},
    {"ks_c_5601-1989", 949},
    {"ksc_5601", 949},
    {"ksc5601", 949},
    {"iso-ir-149", 949},
    {"csksc56011987", 949},
    {"korean", 949},
    {"windows-949", 949},
    {"cp949", 949},
};

// Names compare without regard to case or to the characters other than letters and
// digits ("Shift-JIS", "shift_jis", "ISO8859-15"), much as ICU compares them on Linux.
constexpr char folded(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

constexpr bool significant(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr bool sameName(std::string_view a, std::string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    for (;;) {
        while (i < a.size() && !significant(a[i]))
            ++i;
        while (j < b.size() && !significant(b[j]))
            ++j;
        if (i == a.size() || j == b.size())
            return i == a.size() && j == b.size();
        if (folded(a[i]) != folded(b[j]))
            return false;
        ++i;
        ++j;
    }
}

// no two code pages under one name
constexpr bool namesUnambiguous()
{
    for (const CodePage &a : codePages) {
        for (const CodePage &b : codePages) {
            if (a.id != b.id && sameName(a.name, b.name))
                return false;
        }
    }
    return true;
}
static_assert(namesUnambiguous(), "a charset name stands for two code pages");

std::optional<UINT> codePageOf(const QString &charset)
{
    // a name beyond ASCII is none of the table's (and toLatin1 would make "?" of it)
    for (const QChar c : charset) {
        if (c.unicode() > 0x7F)
            return std::nullopt;
    }
    const QByteArray name = charset.toLatin1();
    const std::string_view wanted(name.constData(), std::size_t(name.size()));
    for (const CodePage &page : codePages) {
        if (sameName(page.name, wanted))
            return page.id;
    }
    return std::nullopt;
}

// The longest character of the table's code pages in bytes (GB18030's four).
constexpr qsizetype longestCharacter = 4;
// The most MultiByteToWideChar takes in one call: its lengths are ints.
constexpr qsizetype longestPiece = INT_MAX / 2;

static_assert(sizeof(wchar_t) == sizeof(QChar), "UTF-16 on both sides");

// The system's US-ASCII table takes a byte above 0x7F for the character of its low seven
// bits; US-ASCII has no character there, so such a byte is invalid here, as for ICU.
constexpr UINT usAscii = 20127;

bool sevenBit(const char *bytes, qsizetype size)
{
    return std::all_of(bytes, bytes + size, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// What a piece came to: its UTF-16 units (more than none), or one of these.
constexpr int invalid = 0;  // an invalid character, or the piece ends inside one
constexpr int refused = -1; // the system does not decode with the code page after all

// Decodes size bytes (more than none) into out, which has room for as many UTF-16 units
// (no code page of the table makes more units than bytes).
int convert(UINT codePage, const char *bytes, qsizetype size, wchar_t *out)
{
    if (codePage == usAscii && !sevenBit(bytes, size))
        return invalid;
    const int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, int(size), out, int(size));
    if (units > 0)
        return units;
    return GetLastError() == ERROR_NO_UNICODE_TRANSLATION ? invalid : refused;
}

} // namespace

std::optional<QString> CharsetDecoder::DecodeBySystem(const QByteArray &bytes, const QString &charset)
{
    const std::optional<UINT> codePage = codePageOf(charset);
    if (!codePage || !IsValidCodePage(*codePage))
        return std::nullopt;

    // Written straight into the text, which never needs more units than the body has
    // bytes; a valid body goes in one call. The system's own stand-in for an invalid
    // character is the code page's default character (often "?"), which reads like text:
    // so each piece is decoded with MB_ERR_INVALID_CHARS, and where one fails the pieces
    // halve down to the character that fails, which becomes U+FFFD for its first byte
    // (the bytes after it are read again), and grow again after it.
    QString text(bytes.size(), Qt::Uninitialized);
    wchar_t *const out = reinterpret_cast<wchar_t *>(text.data());
    const char *const in = bytes.constData();
    const qsizetype total = bytes.size();
    qsizetype read = 0;
    qsizetype written = 0; // never more than read: each piece has room for its own size
    qsizetype piece = longestPiece;
    while (read < total) {
        const qsizetype size = std::min(piece, total - read);
        int units = convert(*codePage, in + read, size, out + written);
        if (units == refused)
            return std::nullopt;
        if (units != invalid) {
            read += size;
            written += units;
            piece = std::min(piece * 2, longestPiece);
            continue;
        }
        if (size > longestCharacter) {
            piece = size / 2;
            continue;
        }
        // The piece's first character fails, or the piece ends inside a character: the
        // shortest run of bytes from here that decodes is the character here; when none
        // does, the byte here starts no character.
        qsizetype length = 1;
        for (; length <= std::min(longestCharacter, total - read); ++length) {
            units = convert(*codePage, in + read, length, out + written);
            if (units != invalid)
                break;
        }
        if (units == refused)
            return std::nullopt;
        if (units != invalid) {
            read += length;
            written += units;
        } else {
            out[written++] = L'\xFFFD';
            ++read;
        }
        piece = 2 * longestCharacter;
    }
    text.truncate(written);
    return text;
}
