// Components that open or run what a schematic names:
//
// - CInstShellExecute (286): on a trigger at input 2, with first = input 0 and second = input
//   1: "open" opens second with the desktop's opener (xdg-open); "runas <program>" runs the
//   program elevated (pkexec) with second's arguments in the program's folder; anything else
//   runs first's program with first's and second's arguments hidden, in its folder, and
//   (input 3 false) waits for its output to end, at most shellrun::kConsoleWaitLimit. Output 0
//   then fires. No shell is involved and the command line has no length limit.
// - CInstWebURL (455): on a trigger at input 1 opens input 0's text (a web address, a file)
//   with the desktop's opener; an empty text opens nothing.
#pragma once

#include "engine/CInst.h"

#include <string>

class CInstShellExecute : public CInst
{
  public:
    static constexpr int kTypeId = 286;
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstShellExecute"; }
    CString GetName() override;
    CString GetHelp() override;
    bool TriggersOnInput(int inIndex) override { return inIndex != 2; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    void RunWithPipe(const std::string& program, const std::string& arguments);

  private:
    void FireDone();
};

class CInstWebURL : public CInst
{
  public:
    static constexpr int kTypeId = 455;
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstWebURL"; }
    CString GetName() override;
    CString GetHelp() override;
    bool TriggersOnInput(int) override { return false; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
};
