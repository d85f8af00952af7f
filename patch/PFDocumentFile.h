#pragma once
// The .pfz document file: its layout, written and read over the model's text streams.
//
// Layout, each line ended by CR LF (CR LF or LF accepted on reading):
//   .pfz 0.6
//   tempo:            <tab>beats a minute
//   the application's sections (splitter:, visual1:, visual2:, notes:)
//   contraptions:     <tab>ContraptionRecord, one line per contraption in creation order
//   connections:      <tab>source<tab>outlet<tab>destination<tab>inlet
//   controllers:      <tab>name<tab>controller-table text
//   end
// A section is its name alone on a line, followed by lines that begin with a tab.
//
// The reader and writer here know the layout only; what a line means for the document is asked of
// a DocumentFileSource (writing) or a DocumentFileTarget (reading), which the patch document
// implements over its graph, its factory and its application data.

#include "signal/SGTextStream.h"

#include <string>
#include <vector>

namespace pf {

// Texts of the document file's messages.
inline constexpr const char* kProgramTitle = "Pebblefuzz";
inline constexpr const char* kReadErrorTitle = "Error Reading Document";
inline constexpr const char* kCannotOpenMessage = "An error occurred while opening the document.\n";
inline constexpr const char* kCannotSaveMessage = "An error occurred while saving the document.\n";
// The message of a save that failed: kCannotSaveMessage, the reason ("write failed: the disk is
// full") and that the file on the disk was kept.
std::string CannotSaveMessage(const std::string& reason);
inline constexpr const char* kNotADocumentMessage = "The specified file is not an Pebblefuzz document.";
inline constexpr const char* kNewerVersionMessage =
    "The specified document was created by a newer version of Pebblefuzz and cannot be opened.";
inline constexpr const char* kDamagedMessage =
    "The document is damaged or incomplete. Everything that could be read has been loaded; the "
    "document is opened untitled so that the damaged file is not overwritten by accident.";

// One connection arriving at a contraption.
struct DocumentConnection {
    std::string source;  // instance name of the source contraption
    int outlet = 0;
    int inlet = 0;       // inlet of the contraption the connection arrives at
};

// What the writer asks of the document.
class DocumentFileSource {
public:
    virtual ~DocumentFileSource() = default;
    virtual double Tempo() const = 0;
    // Writes the application's own sections, each line ended by CR LF.
    virtual void WriteAppSections(TextWriter& out) const = 0;
    virtual int ContraptionCount() const = 0;
    virtual std::string ContraptionName(int index) const = 0;
    // Writes the ContraptionRecord of the contraption at index (creation order), without a line break.
    virtual void WriteContraption(TextWriter& out, int index) const = 0;
    // The connections arriving at the contraption at index, inlet by inlet and, within one inlet, in
    // the order they were made.
    virtual std::vector<DocumentConnection> InputConnections(int index) const = 0;
    // Whether the contraption at index has any controller, and its controller-table text.
    virtual bool HasControllers(int index) const = 0;
    virtual void WriteControllers(TextWriter& out, int index) const = 0;
};

// What the reader asks of the document. The reader calls Clear once the header has been accepted;
// every other call comes after it.
class DocumentFileTarget {
public:
    virtual ~DocumentFileTarget() = default;
    // Discards the current contents.
    virtual void Clear() = 0;
    virtual void SetTempo(double beatsPerMinute) = 0;
    // Reads one of the application's own sections (the stream stands after the name's line break);
    // false, reading nothing, when the name is not one of them.
    virtual bool ReadAppSection(const std::string& name, TextReader& in) = 0;
    // Reads one ContraptionRecord from line (the line after its tab); when no maker provides the
    // type, adds the type name to unknownTypes. A malformed record fails line.
    virtual void ReadContraption(TextReader& line, std::vector<std::string>& unknownTypes) = 0;
    // Connects two contraptions found by name; connections naming a contraption that does not
    // exist, or indices out of range, are dropped.
    virtual void Connect(const std::string& source, int outlet, const std::string& destination, int inlet) = 0;
    // Reads the controller-table text of the named contraption from line; a name that no
    // contraption has is passed over. A malformed text fails line.
    virtual void ReadControllers(const std::string& name, TextReader& line) = 0;
};

// One line of a section: its text without the leading tab, and where that tab stands in the text.
struct SectionLine {
    std::string text;
    std::size_t offset = 0;
};
// Reads the lines of the section called name, the stream standing after the name's line: every
// following line that begins with a tab. The lines of "contraptions:" hold records, whose quoted
// texts may hold line breaks (a file name may): such a line ends only at a line break outside them.
// Documents and clipboard texts are read with it.
std::vector<SectionLine> ReadSectionLines(TextReader& in, const std::string& name);

// A ConnectionRecord: source name, outlet, destination name, inlet.
struct ConnectionLine {
    std::string source;
    int outlet = 0;
    std::string destination;
    int inlet = 0;
};
// Reads a ConnectionRecord from line; a malformed one fails line.
bool ReadConnectionLine(TextReader& line, ConnectionLine& connection);

// Writes the whole document, from the header line to "end".
void WriteDocumentText(TextWriter& out, const DocumentFileSource& source);

// How the header of a document was found.
enum class DocumentHeader {
    Current,        // a document of the current version; the stream stands after the header line
    NotADocument,   // the first word is not ".pfz", or the version is not a number
    NewerVersion,   // written by a newer version
    CannotConvert,  // an older document whose conversion could not be written to a temporary file
};

// Reads the header lines. An older 0.5 document is converted into a temporary file (made with the
// prefix "pf" in the temporary folder, its path appended to tempFiles, which the caller deletes once
// it has read the document), and in is reopened on it; the report tells whether that happened and
// whether the old document was converted whole.
struct HeaderReport {
    DocumentHeader header = DocumentHeader::NotADocument;
    bool converted = false;          // an older document was converted
    bool conversionComplete = true;  // false when the old document ended early or was malformed
};
HeaderReport ReadDocumentHeader(TextReader& in, std::vector<std::string>& tempFiles);

// Reads the sections after the header into target (which it clears first).
struct SectionsReport {
    bool complete = false;                  // "end" was reached and every line could be read
    std::vector<std::string> unknownTypes;  // one entry per contraption line of an unavailable type
};
SectionsReport ReadDocumentSections(TextReader& in, DocumentFileTarget& target);

// The most unavailable types the report lists by name.
inline constexpr std::size_t kMaxReportedTypes = 20;
// The unavailable types as the report shows them, cut to a readable length: every occurrence of
// the first kMaxReportedTypes distinct type names, in reading order (so the report can count how
// often each is used), then, when more types were met, one entry "and N more" for the N others.
std::vector<std::string> UnknownTypesReport(const std::vector<std::string>& unknownTypes);

} // namespace pf
