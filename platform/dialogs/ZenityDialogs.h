// The zenity dialog service and the pieces it is made of: the argument vector of each dialog
// (each value one "--name=value" element, texts without markup, UTF-8) and the reading of
// zenity's answer (its exit status and what it printed on standard output).
#pragma once

#include "platform/dialogs/DialogService.h"

#include <string>
#include <vector>

namespace kestrune
{
class ZenityDialogService : public IDialogService
{
  public:
    int RunMessageBox(const MessageBoxRequest& request) override;
    bool RunFileDialog(const FileDialogRequest& request, CString* path) override;
    bool RunFolderDialog(const FolderDialogRequest& request, CString* path) override;
    bool RunColourDialog(const ColourDialogRequest& request, uint32_t* colorRef) override;
};

namespace zenity
{
std::vector<std::string> MessageBoxArguments(const MessageBoxRequest& request);
// The message-box answer of zenity's exit status (-1: it did not run to its end) and output.
int MessageBoxAnswer(uint32_t style, int exitCode, const std::string& output);
// One "--file-filter=description | pattern pattern" element per pair of a filter made of
// "description|pattern;pattern|" pairs. zenity splits its patterns at blanks, so a pattern
// holding a blank is left out, and a pair left without patterns with it.
std::vector<std::string> FileFilterArguments(const CString& filter);
std::vector<std::string> FileDialogArguments(const FileDialogRequest& request);
std::vector<std::string> FolderDialogArguments(const FolderDialogRequest& request);
std::vector<std::string> ColourDialogArguments(const ColourDialogRequest& request);
// The path zenity printed (UTF-8, one line), as Windows-1252; false when it printed none or a
// name the code page cannot hold (which is logged: such a path would open another file).
bool ReadChosenPath(const std::string& output, CString* path);
// "rgb(r,g,b)", "rgba(r,g,b,a)" or "#rrggbb" as a colour reference; the alpha is dropped.
bool ParseColour(const std::string& output, uint32_t* colorRef);
} // namespace zenity
} // namespace kestrune
