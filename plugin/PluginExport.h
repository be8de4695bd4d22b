// Building a plugin file from a module: the exported-plugin header and the module behind it,
// zipped when that is asked for and smaller, appended as the archive entry "mod.kts" to a copy
// of the plugin template (the run-time library itself).
//
// A module file holds one module's schematic stream: the format version (int16), then the
// module's component record. It is stored plain or in the document container.
#pragma once

#include "platform/mfc/CString.h"

#include <vector>

class CArchive;
class CFile;
class CInstCustom;
class CSynth;
class CArchiveException;
class UnknownTypeException;
struct AppExportSettings;
struct VstExportSettings;

// Reads a module file into a new module of the engine's root module, as a schematic file is
// loaded (the engine's loading flag set, the components queued for after the load relinked
// at its end). Null, with the reason in *error, for a file that cannot be read, does not hold
// a module or ends early; a component type without a class is named with its type id and the
// modules around it (DescribeUnknownType).
CInstCustom* LoadModuleFile(CSynth* engine, const CString& path, CString* error);

// "<where>: Schematic Load: Type not found: type <id> in module "<path>" has no component class
// in this build", the path "Outer\Inner" (here and in the other messages: no separator after
// the last module).
CString DescribeUnknownType(const CString& where, const UnknownTypeException& e);

// Every load's words for a schematic that does not load, `where` first: the unknown type as
// above; a component record that could not be read with its caption, type id and module path
// and why (its bytes ran out, it refers outside its data, or the reader's words); otherwise
// "the schematic ends early or is damaged" (or, when the bytes did not run out, the reader's
// words). "Damaged" is said only when the bytes are.
CString DescribeLoadFailure(const CString& where, const CArchiveException& e);

// One line per code component of the module (assembler or DSP code, at any depth) whose text
// does not assemble: 'code component "<caption>" (type <id>) in module "<path>" does not
// assemble: line <n>: <the assembler's or translator's words>'. Empty when all assemble.
std::vector<CString> DescribeCodeTextErrors(CInstCustom* module);

// The part of an exported schematic behind its header (a plugin's or an application's), read
// as the plugin and the application read it: the bitmap store, then the module's record into
// a new module of the engine's root module, with the engine's contents-loading flags set. The
// record's exceptions pass through (UnknownTypeException among them).
CInstCustom* ReadExportedModule(CArchive& ar, CSynth* engine);

// Whether this build loads the module of the exported schematic `stream` (an application's
// when `application`, else a plugin's), read into an engine of its own as the plugin reads it,
// but inert: none of its scripts or libraries runs. False with the reason in *error (`where`
// first) when it does not.
bool CanLoadExportedModule(CFile* stream, bool application, const CString& where, CString* error);

// Writes a module file: the engine's current format version, then the module's record, zipped
// when `compress` is set and the zip is smaller. The file is replaced whole: a failed write
// leaves what was there. False when the file cannot be written, with the reason in *error
// when one is given.
bool SaveModuleFile(CInstCustom* module, const CString& path, bool compress,
                    CString* error = nullptr);

// The plugin file for `module`: 0 when it was written; otherwise the archive writer's result
// (1 no entries, 2 a copy failed, 3 the file could not be written, 4 a file is missing).
// With the record's embed-DLLs option, the libraries of the module's external-DLL components
// that keep them outside the schematic are added to the archive by their paths when they map
// from memory; the file names of the others go to *notEmbedded (when given).
int BuildVstPlugin(CInstCustom* module, const CString& outputPath, const CString& templatePath,
                   const VstExportSettings& record, bool compress,
                   std::vector<CString>* notEmbedded = nullptr);

// The builds' answer when the engine's progress counter was cancelled while the stream was
// written: nothing is written to disk.
inline constexpr int kBuildCancelled = 6;

// BuildApplication's answer for an icon file that cannot be read or is no icon file.
inline constexpr int kBadIconFile = 5;
// Whether the file can be read and is an icon file (ICONDIR and entries that fit).
bool IsUsableIconFile(const CString& path);
// The warning for an icon file that is there but cannot be used: the export goes on without.
CString DescribeBadIcon(const CString& path);
// The application file for `module`: its application header and module, the libraries as
// above, and the icon file (record.m_iconPath, when set) as an archive entry: an ELF file has
// no icon resources. 0 when written; otherwise kBadIconFile or the archive writer's result.
// UPX compression is not done: there is no UPX here, and the option is ignored.
int BuildApplication(CInstCustom* module, const CString& outputPath, const CString& templatePath,
                     const AppExportSettings& record, bool compress,
                     std::vector<CString>* notEmbedded = nullptr);
