// What the script function extractGoalData reports: the teaching goals of the schematic files
// ("*.ktm") of a folder tree. This side reads the folders and files (no interpreter involved);
// components/ruby/RubyGlobals.cpp turns the result into nested Hashes.
#pragma once

#include "platform/mfc/CString.h"

#include <cstdint>
#include <utility>
#include <vector>

struct RubyGoalFile
{
    CString name; // without folder and extension
    // Per goal its name and, for a goal of kind 1, its value; -1 for the other kinds. In the
    // file's order: a later goal of a name replaces an earlier one.
    std::vector<std::pair<CString, int32_t>> goals;
};

// One folder of the tree, depth first: the folder given first with depth 0, each subfolder
// directly followed by its own, one deeper than its parent.
struct RubyGoalFolder
{
    CString name; // the last part of its path
    int depth = 0;
    // The next folder of the list is deeper: this folder contributes only its subfolders.
    bool hasSubfolders = false;
    // Without subfolders: its schematic files (none when it has none).
    std::vector<RubyGoalFile> files;
};

std::vector<RubyGoalFolder> ReadRubyGoalFolders(const CString& folder);

// One text of the engine's goal reader ("name,kind" or "name,1,value") as name and value;
// false for a text without a comma.
bool ParseRubyGoalText(const CString& text, std::pair<CString, int32_t>* goal);
