// The marks by which `kestrune export` tells this run-time's export templates from other
// files: the plugin library and the application program each hold their mark's text, written
// with KESTRUNE_TEMPLATE_MARK in their own source. The tool puts the text together at run
// time (TemplateMarkText), so that the tool's file, which is no template, does not hold it.
#pragma once

#include <string>

#define KESTRUNE_TEMPLATE_MARK(kind) "kestrune export template " kind " of this run-time"

namespace kestrune
{
inline std::string TemplateMarkText(bool pluginLibrary)
{
    std::string text = "kestrune export template ";
    text += pluginLibrary ? "plugin library" : "application";
    return text + " of this run-time";
}
} // namespace kestrune
