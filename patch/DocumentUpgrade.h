#pragma once
// Conversion of documents of the previous file version (0.5) into the current layout (0.6). Only
// the parameter records of three contraption types change: in "SDelay" records the last value
// moves to the front, and in "Phaser" and "Flanger" records the first two values become one range
// value. Every other line is copied unchanged.

#include "signal/SGTextStream.h"

#include <string>

namespace pf {

// The line break every document is written with, whatever the platform.
inline constexpr const char* kDocumentLineBreak = "\r\n";

// How a conversion ended.
enum class UpgradeResult {
    Converted,    // the whole document up to "end" was converted
    CutShort,     // the input ended early or held a malformed record: the output holds the whole
                  // lines converted before that point and no "end"
    CannotWrite,  // the temporary file could not be written
};

// Converts the rest of an old document, read from in right after its header line, into out: the
// header ".pfz 0.6", then every section. Stops at "end", at the end of the input or on a failed
// stream, and never writes anything after the point where the input went wrong.
UpgradeResult ConvertDocument(TextReader& in, TextWriter& out);

} // namespace pf

// Converts the rest of the document read by in into the file at tempPath (which the caller made),
// then reopens in on that file, at its start, so that the caller reads the converted document as
// usual. When the temporary file cannot be written or read back, in stays on the old document.
pf::UpgradeResult UpgradeDocument(pf::TextReader& in, const std::string& tempPath);

// Convert one PropertyRecord or PresetRecord of the old layout from in to out. The SDelay record
// (a, b, c, d, e) becomes (e, a, b, c, d); the range record (a, b, ...) becomes (a b, ...), its
// first two values one range. An empty record becomes "{  }". A record that cannot be read fails
// in and writes nothing.
void ConvertSDelayRecord(pf::TextReader& in, pf::TextWriter& out);
void ConvertRangeRecord(pf::TextReader& in, pf::TextWriter& out);
