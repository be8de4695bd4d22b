// CInstExternalDll (type 1070): calls a function that a user library exports. Inputs 0 to 5
// are the library path, the function name, the embed flag, unload, call and call-on-a-timed-
// value; outputs 0 to 2 tell whether the library and the function were found and whether the
// library is embedded. Argument rows follow at connector 6 and up: input and output k of the
// same type form row k - 6.
//
// The function is called as function(int32 count, slot* inputs, slot* outputs). Every slot is
// 8 bytes, so that pointer-carrying rows hold a whole pointer and no slot overlaps another:
// Float rows hold the float's 32 bits, Int rows the int32, Boolean rows 1 or 0 in the first
// byte, all in the low bytes with the rest 0; String rows a NUL-terminated Windows-1252 text;
// FloatArray and IntArray rows {int32 count, count elements}; StringArray rows {count in an
// 8-byte cell, count text pointers}; Bitmap rows {int32 width, int32 height, int32 bytes per
// pixel (4), ARGB pixel words row by row}. Empty values are null pointers. Results are read
// from the output slots in the same layouts and copied when an output is pulled. A Value row
// carries a Ruby Frame: a Frame event at its input copies the samples into a block
// {int32 count, count float32} that both slots of the row point at, so the function may change
// them in place; after a call on a timed value the row's own Frame (made on the interpreter
// thread, a garbage-collector root while the row holds it) is refilled under its lock from the
// block and sent on out of the row's output. Until that Frame exists nothing is sent.
//
// A library loaded by path goes through the engine's loaded-DLL map (ELF shared objects with
// the native convention, Windows DLLs mapped from memory with the Windows x64 convention).
// With embed on, the library's bytes are read once, kept in the component, saved with the
// schematic from format version 135 on and mapped from memory by the first call: loading,
// exporting or listing such a schematic runs none of the library (the found flags are told
// from the bytes), and a call runs it only in a process that runs schematics. In an inert
// engine (CEngineState::m_codeInert) a library named by path is not opened to tell the found
// flags either, and no call is made.
#pragma once

#include "engine/CInst.h"
#include "platform/dll/MemoryDll.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct RubyFrameCell;

class CInstExternalDll : public CInst
{
  public:
    static constexpr int kTypeId = 1070;
    static constexpr int kFixedRows = 6;

    CInstExternalDll(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstExternalDll() override;
    const char* GetRuntimeClassName() const override { return "CInstExternalDll"; }
    CString GetName() override;
    CString GetHelp() override;

    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    void ReLinkStreamInputs() override;
    bool CanChangeInputType(int inIndex) override;
    bool HasUserConnectors() override;
    std::vector<int> GetInputTypeChoices(int inIndex) override;
    void SetInputType(int inIndex, int type) override;
    // The schematic added or removed an argument input: its row's slots are inserted (zeroed)
    // or taken out, so the rows behind keep their values.
    void InputInserted(int index) override;
    void InputDeleted(int index) override;

    // ---- the body in the editor ----
    // The box grows with the rows; below the last row sits the grip that adds rows when
    // dragged down and removes argument rows when dragged up, each row one undoable edit of
    // the editor window.
    void DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom) override;
    Gdiplus::RectF GetRect(float zoom) override;
    // Part 7 inside the grip, else null.
    HitRecord* HitTest(Gdiplus::PointF point) override;
    void OnSchematicMouse(CMouseEventInfo& event) override;
    // The grip, in grid units relative to the component.
    Gdiplus::RectF GetGripRect() const;
    bool IsDraggingGrip() const { return m_dragging; }

    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void T_Event(CTimedEventBase* event, int16_t inIndex) override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t stamp, int outIndex) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t stamp, int outIndex) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp, int outIndex) override;

    // Adds an argument row of the type (one of GetInputTypeChoices) with the input's label.
    void AddArgumentRow(int type, const CString& label);
    int GetValueCount() const { return int(m_inValues.size()); }
    // The input slot of a row as the function will get it (0 outside the rows).
    uint64_t GetInSlot(int row) const
    {
        return row >= 0 && size_t(row) < m_inValues.size() ? m_inValues[size_t(row)] : 0;
    }
    void CallFunction(bool fromTimedValue);
    // Whether the library at the path maps from memory (the export embeds only those).
    bool CanLoadFromMemory();
    bool IsEmbedded() const { return m_embedded; }
    const CString& GetDllPath() const { return m_dllPath; }
    // The loaded-DLL map released the library: results emptied, outputs 0 and 1 triggered.
    void ResetOutputs();

  private:
    // What the component owns behind a pointer-carrying input slot.
    struct FrameCellRelease
    {
        void operator()(RubyFrameCell* cell) const;
    };
    struct Block
    {
        std::vector<uint8_t> bytes;
        std::vector<std::string> texts;
        // A Value row's own Frame; its bytes are {cell pointer, int32 count, count float32}.
        std::unique_ptr<RubyFrameCell, FrameCellRelease> frame;
    };
    // The objects answered for a result output, alive until the next read of that output.
    struct Result
    {
        std::vector<float> floats;
        std::vector<int32_t> ints;
        std::vector<CString> strings;
        std::unique_ptr<Gdiplus::Bitmap> bitmap;
    };

    int RowType(int row) const;
    void WriteInputSlot(uint32_t stamp, int row);
    void ReleaseInValue(int row);
    void ResizeValueArrays();
    void Unload();
    void LoadEmbeddedFromFile();
    // Whether the embedded bytes map and export the function, told without mapping them
    // (the caller holds m_mutex).
    bool EmbeddedImageMaps() const;
    bool EmbeddedImageExports() const;
    void UpdateLoadedFlag(uint32_t stamp);
    void UpdateFunctionFlag(uint32_t stamp);
    void TriggerResultOutputs(uint32_t stamp);
    // A Frame event at a Value row's input.
    void TakeFrame(int row, CTimedEventBase* event);
    // After a call on a timed value: each Value row's Frame refilled and sent on.
    void SendFrames();
    uint64_t ResultSlot(int outIndex);
    Result& ResultFor(int outIndex);

    std::vector<uint64_t> m_inValues;
    std::vector<uint64_t> m_outValues;
    std::vector<Block> m_blocks;                    // one per row
    std::vector<std::unique_ptr<Result>> m_results; // by output index
    CString m_dllPath;
    CString m_functionName;
    std::recursive_mutex m_mutex;
    bool m_dllLoaded = false;
    bool m_functionFound = false;
    bool m_embedded = false;
    std::vector<uint8_t> m_imageBytes;
    MemoryDllPtr m_image;
    bool m_mapTried = false; // the embedded image was handed to the loader (by the first call)
    // What HitTest answers: the part (7 the grip, -1 none) and a text.
    struct HitInfo
    {
        int32_t part = -1;
        CString text;
    } m_hitRecord;
    // The grip drag: the rows it still wants (a fraction of a row's two units), and the
    // pointer's offset from the bottom of the rows when it was pressed.
    float m_dragRows = 0;
    float m_dragOffset = 0;
    bool m_dragging = false;
    void DragGripTo(float pointerY);
};
