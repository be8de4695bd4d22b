// Preset items: the components that keep one value per program (CInstPresetFloat, type 189;
// CInstPresetFloatArray, type 409; CInstPresetString, type 536) beside the live value they
// show and that the schematic changes. A preset manager or a storage component reaches them
// through their input 0 and drives them with the program operations (L2R_SetNProgs,
// L2R_SetCurrentProg, L2R_ClearCurrentProg, L2R_SaveCurrentProg, L2R_SetLock); the float
// items and the float-array elements are the plugin's host parameters.
#pragma once

#include "engine/CInst.h"

#include <cstdint>
#include <limits>
#include <vector>

class CArchive;

// The most programs a preset manager gives its items.
inline constexpr int kMaxPresetPrograms = 9999;

class CInstPresetBase : public CInst
{
  public:
    CInstPresetBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);

    // Item type in the preset chunk: 0 float, 1 float array, 2 string.
    virtual int GetPresetType() { return 0; }
    virtual CString GetTypeName() { return "Base"; }
    virtual int GetNumPrograms() { return 1; }
    virtual int GetNumValues() { return 1; }
    virtual CString GetPresetName() { return CString(); }
    virtual bool IsInPreset() { return true; }
    virtual void SaveChunkData(CArchive&, bool /*currentOnly*/, bool /*liveCurrent*/) {}
    // Throws CArchiveException on a short or refused read. Without `apply` the data is read and
    // checked the same way but nothing is stored: a chunk is checked whole before any item
    // takes a value from it.
    virtual void LoadChunkData(CArchive&, bool /*currentOnly*/, int /*chunkVersion*/,
                               bool /*apply*/)
    {
    }
    virtual void SaveText(CString&, bool /*currentOnly*/) {}
    virtual void LoadText(CString&, bool /*currentOnly*/, bool /*flag*/) {}
    virtual void ResetToDefault(bool /*currentOnly*/) {}
    virtual bool IsAutomatable() { return false; }
    virtual void SetParameterValue(int /*parameterIndex*/, float /*value*/) {}
    virtual float GetParameterValue(int /*parameterIndex*/) { return 0; }
    virtual CString GetParameterName(int /*parameterIndex*/) { return GetPresetName(); }
    virtual CString GetParameterDisplay(int /*parameterIndex*/) { return CString(); }
    virtual CString GetParameterLabel(int /*parameterIndex*/) { return CString(); }

    void L2R_GetPresetInsts(CInstList* items, int inIndex) override;
    void L2R_SetLock(int lock, int inIndex) override;

    int GetFirstParameterIndex(int valueIndex);
    int GetValueIndex(int parameterIndex);
    float GetOrder() const { return m_order; }
    void SetFirstParameterIndex(int index) { m_firstParameter = index; }
    int GetCurrentProgram() const { return m_currentProgram; }

  protected:
    // The boolean of an input, or `unlinked` when the input has no link.
    bool PullBooleanOr(int inIndex, bool unlinked);
    float PullFloat(int inIndex);
    int PullInt(int inIndex);
    CString PullString(int inIndex);
    void Trigger(int outIndex, uint32_t stamp);
    // An engine whose batch preset change does not hold back the items' notifications.
    bool MayNotify();
    void RefreshManagers();

    int32_t m_currentProgram = 0;
    bool m_busy = false;
    bool m_lock = false;
    float m_order = std::numeric_limits<float>::max();
    int32_t m_firstParameter = -1;
};

// The items that keep one value per program (a float, a string): the program operations,
// the chunk data and the stored list are the same for both. Output 0 shows the live value.
template <class T> class CInstPresetSingle : public CInstPresetBase
{
  public:
    using CInstPresetBase::CInstPresetBase;

    int GetNumPrograms() override { return static_cast<int>(m_stored.size()); }
    void SaveChunkData(CArchive& ar, bool currentOnly, bool liveCurrent) override;
    void LoadChunkData(CArchive& ar, bool currentOnly, int chunkVersion, bool apply) override;
    void ResetToDefault(bool currentOnly) override;
    void L2R_SetNProgs(int count, int inIndex, bool clear) override;
    void L2R_SetCurrentProg(int program, int inIndex, bool force) override;
    void L2R_ClearCurrentProg(int inIndex, bool notify) override;
    void L2R_SaveCurrentProg(int inIndex) override;

    const T& GetLive() const { return m_live; }
    const std::vector<T>& GetStored() const { return m_stored; }

  protected:
    virtual T Default() = 0;
    bool CurrentInside() const
    {
        return m_currentProgram >= 0 && m_currentProgram < static_cast<int>(m_stored.size());
    }
    T& CurrentStored() { return m_stored[static_cast<size_t>(m_currentProgram)]; }

    std::vector<T> m_stored{T()};
    T m_live{};
    int32_t m_lastStamp = -1;
};

class CInstPresetFloat : public CInstPresetSingle<float>
{
  public:
    static constexpr int kTypeId = 189;
    CInstPresetFloat(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstPresetFloat"; }
    CString GetName() override;
    CString GetHelp() override;
    void SaveBinData(CArchive& ar) override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void ReLinkStreamInputs() override;

    int GetPresetType() override { return 0; }
    CString GetTypeName() override { return "Float"; }
    CString GetPresetName() override;
    bool IsInPreset() override;
    void SaveText(CString& text, bool currentOnly) override;
    void LoadText(CString& text, bool currentOnly, bool flag) override;
    bool IsAutomatable() override;
    void SetParameterValue(int parameterIndex, float value) override;
    float GetParameterValue(int) override { return m_live; }
    CString GetParameterDisplay(int) override;
    CString GetParameterLabel(int) override;

    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;

  private:
    float Default() override;

    bool m_editGesture = false;
    bool m_reRead = false;
};

class CInstPresetFloatArray : public CInstPresetBase
{
  public:
    static constexpr int kTypeId = 409;
    CInstPresetFloatArray(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstPresetFloatArray"; }
    CString GetName() override;
    CString GetHelp() override;
    void SaveBinData(CArchive& ar) override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void ReLinkStreamInputs() override;

    int GetPresetType() override { return 1; }
    CString GetTypeName() override { return "Float Array"; }
    int GetNumPrograms() override { return static_cast<int>(m_stored.size()); }
    int GetNumValues() override;
    CString GetPresetName() override;
    bool IsInPreset() override;
    void SaveChunkData(CArchive& ar, bool currentOnly, bool liveCurrent) override;
    void LoadChunkData(CArchive& ar, bool currentOnly, int chunkVersion, bool apply) override;
    void SaveText(CString& text, bool currentOnly) override;
    void LoadText(CString& text, bool currentOnly, bool flag) override;
    void ResetToDefault(bool currentOnly) override;
    bool IsAutomatable() override;
    void SetParameterValue(int parameterIndex, float value) override;
    float GetParameterValue(int parameterIndex) override;
    CString GetParameterName(int parameterIndex) override;
    CString GetParameterDisplay(int) override;
    CString GetParameterLabel(int) override;

    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    void L2R_SetNProgs(int count, int inIndex, bool clear) override;
    void L2R_SetCurrentProg(int program, int inIndex, bool force) override;
    void L2R_ClearCurrentProg(int inIndex, bool notify) override;
    void L2R_SaveCurrentProg(int inIndex) override;

    const std::vector<float>& GetLive() const { return m_live; }
    const std::vector<std::vector<float>>& GetStored() const { return m_stored; }

  private:
    bool CurrentInside() const;
    float Default();
    void Send(uint32_t stamp);
    void AutomateAll();
    int SelectedLimited(int selected);
    // Reads a float vector into `values` (null: reads and drops it): its first values are kept,
    // surplus ones dropped, missing ones take the default.
    void ReadVector(CArchive& ar, std::vector<float>* values);

    std::vector<std::vector<float>> m_stored{std::vector<float>()};
    std::vector<float> m_live;
    int32_t m_selected = 0;
    bool m_editGesture = false;
    int32_t m_lastStamp = -1;
    int32_t m_selectStamp = -1;
};

class CInstPresetString : public CInstPresetSingle<CString>
{
  public:
    static constexpr int kTypeId = 536;
    CInstPresetString(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstPresetString"; }
    CString GetName() override;
    CString GetHelp() override;
    void SaveBinData(CArchive& ar) override;
    void LoadBinData(CArchive& ar, int16_t version) override;

    int GetPresetType() override { return 2; }
    CString GetTypeName() override { return "String"; }
    CString GetPresetName() override;
    bool IsInPreset() override;
    void SaveText(CString& text, bool currentOnly) override;
    void LoadText(CString& text, bool currentOnly, bool flag) override;

    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;

  private:
    CString Default() override;
};
