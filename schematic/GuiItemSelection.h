// What the panel layout editor asks of a GUI item record (GuiItemSelection, gui/GuiValues.h):
// the module GUI's panel rectangle in the frame of the panel that collected the record (through
// the record's view transforms), its module's name and its edge alignment. The record stays a
// plain value of the drawing layer; these reach the module GUI, so they live beside it. Without
// a GUI they answer zeros, an empty name and false, and the commands do nothing.
#pragma once

#include "gui/GuiValues.h"

#include <cstdint>
#include <vector>

// The GUI's panel rectangle in the collecting panel's frame.
Area GetGuiItemArea(const GuiItemSelection& item);
// Sets the GUI's panel rectangle (as the editor does) from an area of that frame.
void ApplyGuiItemArea(const GuiItemSelection& item, const Area& area);
// Moves every record that has a GUI by (dx, dy) of the collecting panel's frame.
void OffsetGuiItems(const std::vector<GuiItemSelection>& items, float dx, float dy);
// The caption of the module the GUI belongs to.
CString GetGuiItemModuleName(const GuiItemSelection& item);
// The GUI's edge alignment: the edges (RectEdgeBool bits) whose distance to the panel edge it
// keeps when the panel around it is resized.
bool GuiItemHasEdgeAlignment(const GuiItemSelection& item, uint8_t bits);
void SetGuiItemEdgeAlignment(const GuiItemSelection& item, uint8_t bits, bool on);
