// Owned texts, path helpers, number parsing and unit texts.
// Paths are in the system's own form (backslash separators); a path helper writes into
// a caller's buffer that must hold the source. Numbers are read with the exec module's
// own rules (digits from the end of the text). Unit texts (bytes, times, ordinals,
// months) come from the exec unit tables of the current language.
// Sections: owned texts, paths, case and numbers, value tables, number texts.
#pragma once
#include <cstddef>
#include <cstdint>

// An owned text: size is the allocated size (NUL included), 0 when not owned.
struct STRING {
    char *text;
    uint32_t size;
};

struct T_VAL2STRING {
    uint32_t code;
    const char *text;      // null ends a table
};

struct T_DATE {
    uint16_t year;
    uint8_t month;         // 0 to 11 (January is 0): the index of its name in the Date texts
    uint8_t day;
};

// ---- owned texts ------------------------------------------------------------

char *allocString(const char *text, char **out, uint32_t *size);  // a fresh copy; null text stores null, 0
char *AllocString(const char *text, STRING *string);   // reuses an owned buffer that is large enough
void FreeString(STRING *string);                       // frees only an owned text

// ---- paths ------------------------------------------------------------------

void StripPath(char *dest, const char *source);        // behind the last "\" or "/"
void XGetPath(char *dest, const char *source);         // before the last "\"
void AddBackSlashToPath(char *path);                   // the buffer needs room for one more character
char *GetPathPartial(char *path);                      // the last component (a drive root whole)
void StripExt(char *dest, const char *source);
void GetExtension(char *dest, const char *source);     // upper-cased, without the dot
void StripPathAndExt(char *dest, const char *source);
uint8_t ExtensionExists(const char *path);             // the last component has a dot
char *GetFileExtension(char *name);                    // behind the first dot, or null
uint32_t GetPathRoot(char *dest, const char *path);    // the first component with its "\"; its length + 1
int32_t StripPathUpTo(char *dest, const char *path, const char *folder);  // the rest behind folder, or -1
int32_t CutPathBefore(char *dest, const char *path, const char *folder);  // cut before folder, or -1
int32_t FindStringInBlock(const char *block, uint32_t size, const char *text);  // offset of the hit, or -1
// One line from start up to a CR or end; consumed count (+2 at a CR for CR LF). dest holds
// at most destsize - 1 characters and is always NUL-ended.
uint32_t ReadLine(char *dest, const char *start, const char *end, uint32_t destsize);

// ---- case and numbers -------------------------------------------------------

char ToUpperChar(char c);
bool StrEqualNoCase(const char *a, const char *b);  // equal but for the case of A to Z
void ToUpper(char *text);
void ToLower(char *text);
int32_t AsciiToLong(const char *text);       // digits from the end; "12ab34" gives 34
uint32_t AsciiToULong(const char *text);     // every character a digit, else 0
int16_t AsciiToShort(const char *text);
uint16_t AsciiToUShort(const char *text);
float AsciiToFloat(const char *text);
uint32_t CalcHexNumber(const char *text);
int32_t AsciiToNumber(const char *text);     // "0x..." hexadecimal, else AsciiToLong
void StripNumbers(char *dest, const char *source);
void GetNumbers(char *dest, const char *source);  // the last run of digits, "0" when none

// ---- value tables -----------------------------------------------------------

const char *FindV2SByCode(const T_VAL2STRING *table, uint32_t code);
uint32_t FindV2SByString(const T_VAL2STRING *table, const char *text);

// ---- number texts (each writes into dest and returns it) --------------------

char *MemUnit(uint32_t bytes, char *dest);
char *MemUnitScaled(uint32_t value, char *dest, uint32_t unitoffset);
char *MemUnitExact(uint32_t bytes, char *dest);
char *DecimalUnit(uint32_t value, char *dest);     // with the thousands separator
char *TimeUnit(uint32_t microseconds, char *dest);
char *NominalUnit(uint32_t number, char *dest);    // an ordinal
char *DateUnit(const T_DATE *date, char *dest, uint32_t form);
void InitExecUnits();
void InstallExecUnits();                           // (re)reads the unit texts of the current language
void FreeExecUnits();
const char *GetExecUnitText(uint32_t table, uint32_t index);  // 0 TimeUnits, 1 MemUnits, 2 NominalUnits, 3 Date

// ---- text tests ----------------------------------------------------------------------

// True when the buffer holds no NUL and at most 1 % of its bytes are control characters
// other than TAB, LF, FF and CR (an empty buffer is text).
bool IsFileAscii(const void *buffer, uint32_t size);
void RemoveSpacesFromString(char *dest, const char *source);   // spaces and tabs dropped; dest may be source
// The whole of source into dest when it fits with its NUL; else false and dest unchanged, so a
// path too long for its field is never cut into another path.
bool CopyWholeString(char *dest, size_t size, const char *source);
// A constant's name as a label in place: the prefix up to the first "_" dropped, "_" as
// blanks, the first letter upper case and the rest lower ("IDCMP_WINDOW_MOVE": "Window move").
char *MakeReadable(char *text);
