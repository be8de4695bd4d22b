// The component model's side of the code variables (code/asm/CVar.h): the variables sit a
// layer below the model and reach components and inputs only through ICodeVarModel, which
// this installs. CInst.cpp installs it while the program starts, so every program that makes
// components has it.
#pragma once

// Installs the model's ICodeVarModel (again, when a test replaced it); answers true.
bool InstallCodeVarModel();
