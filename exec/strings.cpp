// Owned texts, path helpers, number parsing and unit texts.
#include "exec/strings.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exec/execbase.h"
#include "exec/memory.h"
#include "exec/mtext.h"

// ---- owned texts ------------------------------------------------------------

char *allocString(const char *text, char **out, uint32_t *size)
{
    // The size counts the terminating zero, so "abc" gives 4. A null text gives null and 0.
    char *copy = nullptr;
    uint32_t bytes = 0;
    if (text) {
        bytes = static_cast<uint32_t>(std::strlen(text)) + 1;
        copy = static_cast<char *>(AllocMem(bytes));
        if (copy) {
            std::memcpy(copy, text, bytes);
        } else {
            // A failed copy reports 0 bytes, which keeps a STRING from claiming memory that it
            // does not have.
            bytes = 0;
        }
    }
    if (out) {
        *out = copy;
    }
    if (size) {
        *size = bytes;
    }
    return copy;
}

// Copies a text into the string and reuses its buffer when the text fits. The string's size is the
// room in the buffer, not the length of the text, so it stays the same when a shorter text moves
// in.
char *AllocString(const char *text, STRING *string)
{
    if (!text) {
        // FreeString skips a text of size 0, so both fields are cleared by hand afterwards.
        FreeString(string);
        string->text = nullptr;
        string->size = 0;
        return nullptr;
    }
    const uint32_t length = static_cast<uint32_t>(std::strlen(text));
    // A size greater than the length leaves room for the zero too: a buffer of 8 takes up to 7
    // characters.
    if (string->size > length && string->text) {
        // The new text may be a part of the old one, so the ranges may overlap. Such a text fits
        // its own buffer and therefore does not reach the free below.
        std::memmove(string->text, text, length + 1);
        return string->text;
    }
    FreeString(string);
    allocString(text, &string->text, &string->size);
    return string->text;
}

// A size of 0 marks a text the string does not own; its pointer is then left as it is.
void FreeString(STRING *string)
{
    if (string->size != 0) {
        FreeMemSafe(string->text);
        string->text = nullptr;
        string->size = 0;
    }
}

// ---- paths ------------------------------------------------------------------

static bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Uses memmove because callers pass the same buffer twice, as StripPathAndExt does, or move a tail
// to the front, as StripPathUpTo does. The destination needs count + 1 bytes.
static void CopyPart(char *dest, const char *from, size_t count)
{
    std::memmove(dest, from, count);
    dest[count] = 0;
}

// The dot that starts the extension of the last component, or null.
static const char *FindExtensionDot(const char *source)
{
    const char *dot = std::strrchr(source, '.');
    // A leading dot starts a name, not an extension, so ".cfg" has none; neither has "a.b\c",
    // where the dot belongs to a folder.
    if (!dot || dot == source || std::strchr(dot, '\\')) {
        return nullptr;
    }
    return dot;
}

void StripPath(char *dest, const char *source)
{
    if (!source[0]) {
        return;
    }
    const char *name = source;
    // Starts at the second character, so a separator in first place stays part of the name.
    // "C:\data/run.txt" gives "run.txt".
    for (const char *p = source + 1; *p; ++p) {
        if (IsSeparator(*p)) {
            name = p + 1;
        }
    }
    CopyPart(dest, name, std::strlen(name));
}

void XGetPath(char *dest, const char *source)
{
    // The last backslash is left out: "C:\dir\file" gives "C:\dir". A path without a backslash
    // gives an empty text.
    const char *last = std::strrchr(source, '\\');
    CopyPart(dest, source, last ? static_cast<size_t>(last - source) : 0);
}

// The buffer must have room for one more character. An empty path becomes a single backslash.
void AddBackSlashToPath(char *path)
{
    const size_t length = std::strlen(path);
    if (length == 0 || !IsSeparator(path[length - 1])) {
        path[length] = '\\';
        path[length + 1] = 0;
    }
}

// Returns a place inside the given path, not a copy, so it lives as long as the path does.
char *GetPathPartial(char *path)
{
    const size_t length = std::strlen(path);
    // Three characters are taken for a drive root such as "C:\" and returned whole.
    if (length == 3 || length == 0) {
        return path;
    }
    // A trailing backslash belongs to the last component.
    for (size_t i = length - 1; i-- > 0;) {
        // The search begins at the last character but one, so "C:\a\b\" gives "b\".
        if (path[i] == '\\') {
            return path + i + 1;
        }
    }
    return path;
}

void StripExt(char *dest, const char *source)
{
    const char *dot = FindExtensionDot(source);
    const size_t count = dot ? static_cast<size_t>(dot - source) : std::strlen(source);
    CopyPart(dest, source, count);
}

// The extension comes without its dot and in capitals: "a.txt" gives "TXT". Without an extension
// the result is empty.
void GetExtension(char *dest, const char *source)
{
    const char *dot = FindExtensionDot(source);
    if (!dot) {
        dest[0] = 0;
        return;
    }
    CopyPart(dest, dot + 1, std::strlen(dot + 1));
    ToUpper(dest);
}

void StripPathAndExt(char *dest, const char *source)
{
    StripPath(dest, source);
    StripExt(dest, dest);
}

uint8_t ExtensionExists(const char *path)
{
    return FindExtensionDot(path) ? 1 : 0;
}

char *GetFileExtension(char *name)
{
    // Takes the first dot, where FindExtensionDot takes the last: "a.b.c" gives "b.c". The result
    // points into the name.
    char *dot = std::strchr(name, '.');
    return dot ? dot + 1 : nullptr;
}

uint32_t GetPathRoot(char *dest, const char *path)
{
    size_t start = 0;
    // The two backslashes that open a network path are skipped, so "\\srv\share" gives "\\srv\"
    // and 6, as "C:\dir" gives "C:\" and 3. Without a further backslash the whole path is the
    // root.
    if (path[0] == '\\' && path[1] == '\\') {
        start = 2;
    }
    const char *end = std::strchr(path + start, '\\');
    const size_t count = end ? static_cast<size_t>(end - path) + 1 : std::strlen(path);
    CopyPart(dest, path, count);
    return static_cast<uint32_t>(count);
}

static int CompareNoCase(const char *a, const char *b, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const char x = ToUpperChar(a[i]);
        const char y = ToUpperChar(b[i]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
        // Both texts end here, since x equals y; going on would read behind their zeros.
        if (!x) {
            return 0;
        }
    }
    return 0;
}

// Offset of the first component that, with its ending backslash, equals folder; or -1.
static int32_t FindFolderComponent(const char *path, const char *folder)
{
    const size_t length = std::strlen(folder);
    // An empty folder would match at offset 0 of every path, so it counts as not found.
    if (length == 0) {
        return -1;
    }
    for (size_t i = 0; path[i]; ++i) {
        // A match may begin just at the start of a component. The folder has to bring its own
        // ending backslash, or "data" would also match the start of "database".
        if ((i == 0 || path[i - 1] == '\\') && CompareNoCase(path + i, folder, length) == 0) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// Keeps what follows the folder, without the extension. "C:\game\data\map.txt" with "data\" finds
// offset 8, leaves "map" and returns 13. When the folder is missing the answer is -1 and dest
// holds the path without its extension.
int32_t StripPathUpTo(char *dest, const char *path, const char *folder)
{
    StripExt(dest, path);
    const int32_t at = FindFolderComponent(dest, folder);
    if (at < 0) {
        return -1;
    }
    const size_t rest = static_cast<size_t>(at) + std::strlen(folder);
    CopyPart(dest, dest + rest, std::strlen(dest + rest));
    return static_cast<int32_t>(rest);
}

// The counterpart of StripPathUpTo: the same path and folder leave "C:\game\" and return 8.
int32_t CutPathBefore(char *dest, const char *path, const char *folder)
{
    StripExt(dest, path);
    const int32_t at = FindFolderComponent(dest, folder);
    if (at >= 0) {
        dest[at] = 0;
    }
    return at;
}

// Treats the block as texts parted by zeros and searches each one on its own, so a match cannot
// run across a zero. In "ab", zero, "cd" the text "cd" is found at 3. An empty text is not found.
int32_t FindStringInBlock(const char *block, uint32_t size, const char *text)
{
    const size_t length = std::strlen(text);
    uint32_t start = 0;
    while (start < size) {
        uint32_t end = start;
        while (end < size && block[end]) {
            ++end;
        }
        for (uint32_t i = start; length > 0 && i + length <= end; ++i) {
            if (std::memcmp(block + i, text, length) == 0) {
                return static_cast<int32_t>(i);
            }
        }
        start = end + 1;
    }
    return -1;
}

// Returns how far to advance, not how much was copied: "ab", CR, LF gives "ab" and 4. A line too
// long for dest is cut but still consumed whole. Just a CR ends a line.
uint32_t ReadLine(char *dest, const char *start, const char *end, uint32_t destsize)
{
    const char *p = start;
    while (p < end && *p != '\r') {
        ++p;
    }
    const size_t count = static_cast<size_t>(p - start);
    if (destsize > 0) {
        CopyPart(dest, start, count < destsize - 1 ? count : destsize - 1);
    }
    if (p < end) {
        // CR LF; a lone CR at the very end consumes only what is there.
        const size_t consumed = count + 2;
        const size_t available = static_cast<size_t>(end - start);
        return static_cast<uint32_t>(consumed < available ? consumed : available);
    }
    return static_cast<uint32_t>(count);
}

// ---- case and numbers -------------------------------------------------------

char ToUpperChar(char c)
{
    // Changes a to z and nothing else, whatever the locale.
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool StrEqualNoCase(const char *a, const char *b)
{
    while (*a && ToUpperChar(*a) == ToUpperChar(*b)) {
        ++a;
        ++b;
    }
    // The loop stops at the end of a or at the first difference, and this comparison tells which:
    // "ab" against "abc" compares the zero with C and fails.
    return ToUpperChar(*a) == ToUpperChar(*b);
}

void ToUpper(char *text)
{
    for (; *text; ++text) {
        *text = ToUpperChar(*text);
    }
}

void ToLower(char *text)
{
    for (; *text; ++text) {
        if (*text >= 'A' && *text <= 'Z') {
            *text = static_cast<char>(*text - 'A' + 'a');
        }
    }
}

static bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Groups of characters loaded as one number, the first character in the low byte: whether
// each is a digit, and their value read as a decimal number.
static_assert(std::endian::native == std::endian::little, "digit groups are loaded low byte first");

static bool AllDigits8(uint64_t chunk)
{
    constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull;
    constexpr uint64_t kZeros = 0x3030303030303030ull;
    // The first test leaves the bytes 0x30 to 0x3F; adding 6 pushes 0x3A to 0x3F over into 0x40,
    // so the second leaves 0x30 to 0x39. A carry into the next byte would need a byte that already
    // fails the first test.
    return (chunk & kHigh) == kZeros && ((chunk + 0x0606060606060606ull) & kHigh) == kZeros;
}

static uint32_t Digits8(uint64_t chunk)
{
    // 2561 is 10 * 256 + 1, so each step of this kind joins neighbours, the earlier one counting
    // more. "12345678" becomes 12, 34, 56, 78, then 1234 and 5678 with 100 * 65536 + 1, then
    // 12345678 with 10000 * 2^32 + 1.
    chunk = ((chunk & 0x0F0F0F0F0F0F0F0Full) * 2561) >> 8;
    chunk = ((chunk & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
    return static_cast<uint32_t>(((chunk & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32);
}

static bool AllDigits4(uint32_t chunk)
{
    return (chunk & 0xF0F0F0F0u) == 0x30303030u && ((chunk + 0x06060606u) & 0xF0F0F0F0u) == 0x30303030u;
}

// The first two steps of Digits8 on four characters: "1234" becomes 12 and 34, then 1234. The
// products may wrap at 32 bits, but the wanted parts lie below that.
static uint32_t Digits4(uint32_t chunk)
{
    chunk = ((chunk & 0x0F0F0F0Fu) * 2561) >> 8;
    return ((chunk & 0x00FF00FFu) * 6553601) >> 16;
}

// Reads from the end towards the front and stops at the first character that is no digit. So
// "abc12" gives 12 and "12abc" gives 0. More than 10 characters, the sign included, give 0.
int32_t AsciiToLong(const char *text)
{
    const size_t length = std::strlen(text);
    if (length > 10) {
        return 0;
    }
    uint32_t value = 0;
    uint32_t scale = 1;
    size_t i = length;
    // The last 8 or 4 characters at once when they are all digits, as in most numbers; the
    // rest one by one.
    uint64_t eight = 0;
    uint32_t four = 0;
    if (i >= 8) {
        // Copied with memcpy because the characters may start at any address.
        std::memcpy(&eight, text + i - 8, 8);
    }
    if (i >= 4) {
        std::memcpy(&four, text + i - 4, 4);
    }
    // "1234567890" takes "34567890" here and adds 2 and 1 with the scales 10^8 and 10^9.
    // "-1234567" fails this test because of its sign, takes "4567" in the next one and the rest
    // singly.
    if (i >= 8 && AllDigits8(eight)) {
        value = Digits8(eight);
        scale = 100000000;
        i -= 8;
    } else if (i >= 4 && AllDigits4(four)) {
        value = Digits4(four);
        scale = 10000;
        i -= 4;
    }
    while (i-- > 0) {
        const char c = text[i];
        if (IsDigit(c)) {
            value += static_cast<uint32_t>(c - '0') * scale;
            scale *= 10;
        } else {
            if (c == '-') {
                // Negated as an unsigned number, where wrapping is defined.
                value = 0u - value;
            }
            break;
        }
    }
    return static_cast<int32_t>(value);
}

// Stricter than AsciiToLong: one character that is no digit, a sign included, makes the result 0.
// Ten digits above 4294967295 wrap around.
uint32_t AsciiToULong(const char *text)
{
    const size_t length = std::strlen(text);
    if (length > 10) {
        return 0;
    }
    uint32_t value = 0;
    for (size_t i = 0; i < length; ++i) {
        if (!IsDigit(text[i])) {
            return 0;
        }
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    return value;
}

int16_t AsciiToShort(const char *text)
{
    // The low 16 bits are kept, so "32768" turns into -32768, which the next line raises to
    // -32767. Results lie between -32767 and 32767.
    const int16_t value = static_cast<int16_t>(static_cast<uint16_t>(AsciiToLong(text)));
    return value == -32768 ? -32767 : value;
}

uint16_t AsciiToUShort(const char *text)
{
    return static_cast<uint16_t>(AsciiToLong(text));
}

float AsciiToFloat(const char *text)
{
    return static_cast<float>(std::strtod(text, nullptr));
}

// The value of each hexadecimal digit; 0xFF for every other character.
static constexpr auto kHexDigits = [] {
    std::array<uint8_t, 256> digits{};
    digits.fill(0xFF);
    for (int c = 0; c < 10; ++c) {
        digits['0' + c] = static_cast<uint8_t>(c);
    }
    for (int c = 0; c < 6; ++c) {
        digits['a' + c] = digits['A' + c] = static_cast<uint8_t>(10 + c);
    }
    return digits;
}();

uint32_t CalcHexNumber(const char *text)
{
    uint32_t value = 0;
    for (;; ++text) {
        // The cast keeps characters from 0x80 up from becoming a negative index. The terminating
        // zero is no digit either, so it ends the loop.
        const uint32_t digit = kHexDigits[static_cast<uint8_t>(*text)];
        if (digit == 0xFF) {
            return value;
        }
        // Beyond eight digits the first ones are shifted out and the last eight remain.
        value = (value << 4) | digit;
    }
}

int32_t AsciiToNumber(const char *text)
{
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // The prefix has to be skipped, since CalcHexNumber would stop at the x. "0xFFFFFFFF"
        // gives -1.
        return static_cast<int32_t>(CalcHexNumber(text + 2));
    }
    return AsciiToLong(text);
}

void StripNumbers(char *dest, const char *source)
{
    // The write position does not overtake the read position, so dest may be the source itself.
    char *out = dest;
    for (; *source; ++source) {
        if (!IsDigit(*source)) {
            *out++ = *source;
        }
    }
    *out = 0;
}

void GetNumbers(char *dest, const char *source)
{
    if (!source[0]) {
        dest[0] = 0;
        return;
    }
    // Finds the last run of digits by walking back to its end and then to its start: "map12_007b"
    // gives "7", without the leading zeros. A text without digits gives "0", an empty one stays
    // empty.
    size_t end = std::strlen(source);
    while (end > 0 && !IsDigit(source[end - 1])) {
        --end;
    }
    size_t start = end;
    while (start > 0 && IsDigit(source[start - 1])) {
        --start;
    }
    uint32_t value = 0;
    for (size_t i = start; i < end; ++i) {
        value = value * 10 + static_cast<uint32_t>(source[i] - '0');
    }
    std::sprintf(dest, "%u", value);
}

// ---- value tables -----------------------------------------------------------

const char *FindV2SByCode(const T_VAL2STRING *table, uint32_t code)
{
    // The table ends at the entry whose text is null.
    for (; table->text; ++table) {
        if (table->code == code) {
            return table->text;
        }
    }
    return nullptr;
}

uint32_t FindV2SByString(const T_VAL2STRING *table, const char *text)
{
    for (; table->text; ++table) {
        if (std::strcmp(table->text, text) == 0) {
            return table->code;
        }
    }
    // Also the answer for an entry whose code is 0, so a caller cannot tell the two apart.
    return 0;
}

// ---- unit tables ------------------------------------------------------------

namespace {

constexpr uint32_t kUnitTables = 4;
// Must agree with the lengths of the English tables below, because GetExecUnitText limits its
// index by these counts alone.
constexpr uint32_t kUnitCounts[kUnitTables] = {10, 10, 10, 24};

// Four plurals, then their singulars four places on; TimeUnit relies on this order.
const char *const kEnglishTimeUnits[10] = {
    "milliseconds", "seconds", "minutes", "hours",
    "millisecond", "second", "minute", "hour", "days", "day",
};
const char *const kEnglishMemUnits[10] = {
    "bytes", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB", "BB",
};
const char *const kEnglishNominalUnits[10] = {
    "st", "nd", "rd", "th", "th", "th", "th", "th", "th", "th",
};
// Twelve full names, then twelve short ones; DateUnit adds 12 to reach the short form.
const char *const kEnglishDate[24] = {
    "January", "February", "March", "April", "May", "June",
    "July", "August", "September", "October", "November", "December",
    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
};

// The tables of the current language, each read from the "Exec" section of the text file
// named after it; an index that a table lacks (no file, no row) takes the English text.
T_MTEXT gUnitTexts[kUnitTables] = {};
const char *const kUnitNames[kUnitTables] = {"TimeUnits", "MemUnits", "NominalUnits", "Date"};
const char *const *const kEnglishUnits[kUnitTables] = {
    kEnglishTimeUnits, kEnglishMemUnits, kEnglishNominalUnits, kEnglishDate,
};

}  // namespace

void InitExecUnits()
{
    for (uint32_t i = 0; i < kUnitTables; ++i) {
        InitMText(&gUnitTexts[i], kUnitCounts[i]);
    }
    InstallExecUnits();
}

void InstallExecUnits()
{
    for (uint32_t i = 0; i < kUnitTables; ++i) {
        // A language set before InitExecUnits has run changes no table; InitExecUnits installs the
        // texts itself once the tables are made.
        if (gUnitTexts[i].made) {
            InstallMTextFromScript(&gUnitTexts[i], kUnitNames[i], "Exec");
        }
    }
}

void FreeExecUnits()
{
    for (T_MTEXT &table : gUnitTexts) {
        FreeMText(&table);
    }
}

const char *GetExecUnitText(uint32_t table, uint32_t index)
{
    if (table >= kUnitTables) {
        return "Invalid Multi Lang Table";
    }
    const uint32_t count = kUnitCounts[table];
    // An index past the end takes the last entry, so some text comes back for any index.
    const uint32_t n = index < count ? index : count - 1;
    // Usable before InitExec: the log reports sizes from the first allocation on.
    if (CountMTextFields(&gUnitTexts[table]) > n) {
        return GetFieldInMText(&gUnitTexts[table], n);
    }
    return kEnglishUnits[table][n];
}

// ---- number texts -----------------------------------------------------------

static char *WriteMemUnit(uint32_t value, char *dest, uint32_t unitoffset)
{
    uint32_t k = 0;
    // Stops at 3, the largest unit a 32-bit value reaches; the next shift would be 40, more than
    // the type allows.
    while (k < 3 && value >= (1u << (10 * (k + 1)))) {
        ++k;
    }
    const uint32_t shift = 10 * k;
    const uint32_t whole = value >> shift;
    // For plain bytes the shift is 0 and so is the mask, which leaves no rest and writes the
    // number without decimals.
    const uint32_t rest = value & ((1u << shift) - 1);
    const char *unit = GetExecUnitText(1, k + unitoffset);
    if (rest == 0) {
        std::sprintf(dest, "%u %s", whole, unit);
    } else {
        // Widened to 64 bits because a rest near 2^30 times 100 would overflow. The result is cut,
        // not rounded: 1536 gives 1.50 KB and 2047 gives 1.99 KB.
        const uint32_t hundredths = static_cast<uint32_t>((static_cast<uint64_t>(rest) * 100) >> shift);
        std::sprintf(dest, "%u.%02u %s", whole, hundredths, unit);
    }
    return dest;
}

char *MemUnit(uint32_t bytes, char *dest)
{
    return WriteMemUnit(bytes, dest, 0);
}

char *MemUnitScaled(uint32_t value, char *dest, uint32_t unitoffset)
{
    // For a value already counted in a larger unit: with an offset of 1 the value is in KB, and
    // 2048 is written as 2 MB.
    return WriteMemUnit(value, dest, unitoffset);
}

char *MemUnitExact(uint32_t bytes, char *dest)
{
    MemUnit(bytes, dest);
    char digits[32];
    DecimalUnit(bytes, digits);
    // Appended behind the short form, so with English texts and a comma 1536 becomes "1.50 KB
    // (1,536 bytes)".
    std::sprintf(dest + std::strlen(dest), " (%s %s)", digits, GetExecUnitText(1, 0));
    return dest;
}

char *DecimalUnit(uint32_t value, char *dest)
{
    // Unsigned: counts of 2^31 and more are not negative.
    char digits[16];
    const int count = std::snprintf(digits, sizeof digits, "%u", value);
    const char separator = _ExecBase.thousands;
    char *out = dest;
    for (int i = 0; i < count; ++i) {
        // A separator goes where the digits still to come are a multiple of three: 1234567 has
        // seven, so before the second and the fifth. A separator of 0 writes none. The longest
        // result needs 14 bytes with its zero.
        if (separator && i > 0 && (count - i) % 3 == 0) {
            *out++ = separator;
        }
        *out++ = digits[i];
    }
    *out = 0;
    return dest;
}

char *TimeUnit(uint32_t microseconds, char *dest)
{
    const uint32_t t = microseconds;
    if (t == 0) {
        std::strcpy(dest, "0");
        return dest;
    }
    if (t < 1000) {
        std::sprintf(dest, "%u \xC2\xB5s ", t);
        return dest;
    }
    if (t < 1000000) {
        const uint32_t ms = t / 1000;
        // The singular goes by the whole milliseconds, so 1500 gives "1.500 millisecond " and 2500
        // gives "2.500 milliseconds ".
        std::sprintf(dest, "%u.%03u %s ", ms, t % 1000, GetExecUnitText(0, ms == 1 ? 4 : 0));
        return dest;
    }
    char *out = dest;
    *out = 0;
    // From one second on the fraction is dropped: 1999999 gives "1 second ".
    const uint32_t seconds = t / 1000000;
    bool hour = false;
    if (t >= 3600000000u) {
        const uint32_t hours = t / 3600000000u;
        out += std::sprintf(out, "%u %s ", hours, GetExecUnitText(0, hours == 1 ? 7 : 3));
        hour = true;
    }
    const uint32_t minutes = (seconds % 3600) / 60;
    // After an hour the minutes are written even when they are 0, as in "1 hour 0 minutes 5
    // seconds ". The seconds are left out when they are 0.
    if (minutes != 0 || hour) {
        out += std::sprintf(out, "%u %s ", minutes, GetExecUnitText(0, minutes == 1 ? 6 : 2));
    }
    const uint32_t secs = seconds % 60;
    if (secs != 0) {
        std::sprintf(out, "%u %s ", secs, GetExecUnitText(0, secs == 1 ? 5 : 1));
    }
    return dest;
}

char *NominalUnit(uint32_t number, char *dest)
{
    uint32_t index;
    switch (_ExecBase.ordinalstyle) {
    case 0:
        // Taken out before the last digit is looked at, or 12 would get the ending of 2.
        if (number >= 11 && number <= 20) {
            index = 3;
        } else {
            const uint32_t last = number % 10;
            index = (last >= 1 && last <= 3) ? last - 1 : 3;
        }
        break;
    case 1:
        index = number == 1 ? 0 : 1;
        break;
    default:
        dest[0] = 0;
        return dest;
    }
    std::sprintf(dest, "%u%s", number, GetExecUnitText(2, index));
    return dest;
}

char *DateUnit(const T_DATE *date, char *dest, uint32_t form)
{
    // Months count from 0: month 2 is March, or Mar through entry 14 when form is set.
    const char *month = GetExecUnitText(3, date->month + (form ? 12u : 0u));
    char day[32];
    switch (_ExecBase.dateorder) {
    case 0:
        NominalUnit(date->day, day);
        std::sprintf(dest, "%s %s %u", day, month, static_cast<uint32_t>(date->year));
        break;
    case 1:
        NominalUnit(date->day, day);
        std::sprintf(dest, "%s %s %u", month, day, static_cast<uint32_t>(date->year));
        break;
    // The order with the year first writes the day as a plain number, without the ordinal ending
    // used by the other two.
    case 2:
        std::sprintf(dest, "%u %s %u", static_cast<uint32_t>(date->year), month,
                     static_cast<uint32_t>(date->day));
        break;
    default:
        dest[0] = 0;
        break;
    }
    return dest;
}
