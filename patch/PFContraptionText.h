#pragma once
// The text of contraptions, shared by documents and clipboard texts.
//
// ContraptionRecord (no line break of its own):
//   type <tab> name <tab> PropertyRecord <tab> "{ " 20 PresetRecords joined by ", " " }" "{ }"
//   FormStateRecord <tab>

#include <string>
#include <string_view>

#include "signal/SGTextStream.h"

class PFContraption;

namespace pf {

// The longest token ReadToken accepts.
inline constexpr std::size_t kMaxTokenLength = 1023;

// Skips white space; a token in double quotes is read to its closing quote (which is consumed),
// any other up to the next white space (which stays). Fails the stream at the end of the text and
// for a token longer than kMaxTokenLength or an unterminated quote; gives an empty text then.
std::string ReadToken(TextReader& in);

// Whether a name (an instance or a type name) stands in a record as one plain token that
// ReadToken gives back unchanged: 1 to kMaxTokenLength characters, none of them white space, a
// double quote or another control character. Records write names unquoted, so no other name can
// be read back.
bool IsRecordName(std::string_view name);

// Compares a and b until either ends: true when no difference was met (either is a prefix of the
// other).
bool HasPrefix(std::string_view a, std::string_view b);

} // namespace pf

void WriteContraption(pf::TextWriter& out, PFContraption& contraption);
// The record after the type and the name: properties (reset, read, PropertiesChanged under the
// graph lock), current preset forgotten, the twenty presets (an empty "{ }" list keeps them),
// the reserved "{ }", the editor-window state. Malformed text fails the stream.
void ReadContraptionBody(pf::TextReader& in, PFContraption& contraption);
