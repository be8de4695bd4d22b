// CInstPresetManager (type 190): owns the programs of an exported plugin - their count, the
// current program, the names and the lock - and drives the preset items linked to its output
// 0. For the host it is the bridge behind every program, parameter and chunk call; for the
// schematic its inputs rename, store, select, clear and reset programs and bound the chunk
// versions it accepts.
//
// Host parameters: the flat parameter list holds one entry per value of every item,
// automatable items first (each group by ascending order value, ties in link order); the
// parameter count is the number of automatable values, so the host never reaches the others.
#pragma once

#include "components/presets/CInstPresetStorage.h"

#include <cstdint>
#include <vector>

class CInstPresetManager : public CInstPresetStorage
{
  public:
    static constexpr int kTypeId = 190;
    static constexpr int kMaxNameLength = 24;

    CInstPresetManager(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstPresetManager() override;
    const char* GetRuntimeClassName() const override { return "CInstPresetManager"; }
    CString GetName() override;
    CString GetHelp() override;
    void SaveBinData(CArchive& ar) override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void ReLinkStreamInputs() override;
    void RegisterWithSynth() override;
    void UnregisterFromSynth() override;
    void OutputUnlinked(int outIndex) override;
    bool TriggersOnInput(int inIndex) override;

    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    void R2L_PresetFloatAutomation(int parameterIndex, float value, int outIndex) override;
    void R2L_PresetFloatAutomationRecording(int parameterIndex, int state, int outIndex) override;

    // ---- host bridge ----
    void BuildParameterList();
    int GetParameterCount();
    int CountAutomatableValues();
    CString GetParameterName(int index);
    CString GetParameterDisplay(int index);
    CString GetParameterLabel(int index);
    float GetParameterValue(int index);
    void SetParameter(int index, float value);
    // The item behind parameter (or flat-list) index i, null outside the list.
    CInstPresetBase* GetParameterItem(int index);

    int GetProgramCount() const { return m_programCount; }
    int GetCurrentProgram() const { return m_currentProgram; }
    CString GetProgramName(int index);
    CString GetCurrentProgramName();
    void SetProgram(int program, bool notify, bool redraw);
    void SetCurrentProgramName(const CString& name, bool notify);
    void SetProgramName(int index, const CString& name);
    // The host chunk (version tag, then the preset chunk with live current values) in a
    // buffer the manager owns until the next call.
    int32_t GetChunk(bool currentOnly, void** data);
    bool SetChunk(const void* data, int32_t size, bool currentOnly);
    int GetChunkVersion() const { return m_chunkVersion; }

    void SyncProgramCount(bool unforced);

  private:
    // Reads and applies a host chunk under the engine lock; false when it is refused.
    // `program` becomes the program to select after an applied chunk.
    bool ApplyChunk(const void* data, int32_t size, bool currentOnly, int& program);
    void SendToItems(auto&& send);
    void NotifyNames();
    int PresetFlags();

    std::vector<CString> m_names{CString("Program 1")};
    std::vector<CInstPresetBase*> m_parameters;
    int32_t m_parameterCount = -1;
    int32_t m_lastStamp = -1;
    int32_t m_storeStamp = -1;
    int32_t m_programCount = 1;
    int32_t m_currentProgram = 0;
    bool m_lock = false;
    std::vector<uint8_t> m_chunk;
    int32_t m_chunkVersion = 0;
};
