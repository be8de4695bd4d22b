// The external-DLL component (see CInstExternalDll.h).
#include "components/host/CInstExternalDll.h"

#include "components/ruby/CInstRubyEdit.h"
#include "engine/CEngineState.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CSynth.h"
#include "engine/ISchematicWnd.h"
#include "gui/DrawingFunctions.h"
#include "gui/SchematicDrawing.h"
#include "platform/dll/MemoryDllMapping.h"
#include "platform/files/WholeFile.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/mfc/CArchive.h"
#include "resources/BitmapResources.h"
#include "resources/StringResources.h"
#include "ruby/RubyConvert.h"
#include "ruby/RubyFrame.h"
#include "ruby/RubyHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr int16_t kEmbeddedSinceVersion = 135;
constexpr int kPathInput = 0, kFunctionInput = 1, kEmbedInput = 2, kUnloadInput = 3, kCallInput = 4,
              kTimedCallInput = 5;
// Larger embedded images are refused on loading: the size comes from the file.
constexpr uint32_t kMaxEmbeddedImage = uint32_t(512) << 20;
constexpr int32_t kMaxArgumentRows = 255 - CInstExternalDll::kFixedRows;

using WindowsFunction = void(__attribute__((ms_abi)) *)(int32_t, uint64_t*, uint64_t*);
using NativeFunction = void (*)(int32_t, uint64_t*, uint64_t*);

template <class T> uint64_t LowBits(T value)
{
    uint64_t slot = 0;
    std::memcpy(&slot, &value, sizeof value);
    return slot;
}
template <class T> T FromLowBits(uint64_t slot)
{
    T value;
    std::memcpy(&value, &slot, sizeof value);
    return value;
}
uint64_t PointerSlot(const void* p)
{
    return uint64_t(uintptr_t(p));
}
template <class T> const T* SlotPointer(uint64_t slot)
{
    return reinterpret_cast<const T*>(uintptr_t(slot));
}
template <class T> void AppendBytes(std::vector<uint8_t>& bytes, const T& value)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof value);
}
} // namespace

CInstExternalDll::CInstExternalDll(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                   int y)
    : CInst(typeId, engine, parent, x, y)
{
    QueueForAfterLoad();
}

CInstExternalDll::~CInstExternalDll()
{
    std::lock_guard lock(m_mutex);
    m_results.clear();
    m_blocks.clear();
    m_image.reset();
    m_mapTried = false;
}

CString CInstExternalDll::GetName()
{
    return LoadResourceString(21661);
}

CString CInstExternalDll::GetHelp()
{
    return LoadResourceString(21660);
}

// ---- rows -------------------------------------------------------------------------------------

int CInstExternalDll::RowType(int row) const
{
    const size_t index = size_t(kFixedRows + row);
    return index < m_inputs.size() ? m_inputs[index]->GetType() : kConnectorTypeNone;
}

void CInstExternalDll::AddArgumentRow(int type, const CString& label)
{
    const int k = GetInputCount();
    if (k >= kFixedRows + kMaxArgumentRows)
        return;
    CInstInput* input = AppendInput(type, 0, int16_t(2 * k + 3));
    input->m_label = label;
    // The rows' outputs line up with the fixed ones, at the symbol's right edge.
    const int16_t x = m_pSymbol ? int16_t(m_pSymbol->GetBox().Width - 2) : int16_t(7);
    CInstOutput* output = AppendOutput(type, x, int16_t(2 * k + 3));
    output->m_label = label;
    ResizeValueArrays();
}

void CInstExternalDll::ResizeValueArrays()
{
    std::lock_guard lock(m_mutex);
    const size_t rows = m_inputs.size() > size_t(kFixedRows) ? m_inputs.size() - kFixedRows : 0;
    m_inValues.resize(rows, 0);
    m_outValues.resize(rows, 0);
    m_blocks.resize(rows);
}

bool CInstExternalDll::CanChangeInputType(int inIndex)
{
    return inIndex >= kFixedRows;
}

bool CInstExternalDll::HasUserConnectors()
{
    return true;
}

std::vector<int> CInstExternalDll::GetInputTypeChoices(int)
{
    return {kConnectorTypeFloat,      kConnectorTypeInt,      kConnectorTypeString,
            kConnectorTypeFloatArray, kConnectorTypeIntArray, kConnectorTypeStringArray,
            kConnectorTypeBoolean,    kConnectorTypeBitmap,   kConnectorTypeValue};
}

void CInstExternalDll::SetInputType(int inIndex, int type)
{
    if (inIndex < kFixedRows || inIndex >= GetInputCount())
        return;
    ReleaseInValue(inIndex - kFixedRows);
    m_inputs[size_t(inIndex)]->SetType(type);
    if (inIndex < GetOutputCount())
        m_outputs[size_t(inIndex)]->SetType(type);
}

void CInstExternalDll::InputInserted(int index)
{
    std::lock_guard lock(m_mutex);
    const int row = index - kFixedRows;
    if (row < 0 || size_t(row) > m_inValues.size())
        return;
    m_inValues.insert(m_inValues.begin() + row, 0);
    m_outValues.insert(m_outValues.begin() + row, 0);
    m_blocks.insert(m_blocks.begin() + row, Block());
}

// The row's slots go with it (a slot only zeroed would leave every row behind it reading the
// slot of the row before).
void CInstExternalDll::InputDeleted(int index)
{
    std::lock_guard lock(m_mutex);
    const int row = index - kFixedRows;
    if (row < 0 || size_t(row) >= m_inValues.size())
        return;
    m_inValues.erase(m_inValues.begin() + row);
    m_outValues.erase(m_outValues.begin() + row);
    m_blocks.erase(m_blocks.begin() + row);
}

void CInstExternalDll::ReleaseInValue(int row)
{
    std::lock_guard lock(m_mutex);
    if (row < 0 || size_t(row) >= m_inValues.size())
        return;
    m_blocks[size_t(row)] = Block();
    m_inValues[size_t(row)] = 0;
    m_outValues[size_t(row)] = 0;
}

// ---- the payload ------------------------------------------------------------------------------

void CInstExternalDll::SaveBinData(CArchive& ar)
{
    ar << m_dllPath << m_functionName;
    const int32_t rows = int32_t(m_inValues.size());
    ar << rows;
    for (int32_t r = 0; r < rows; ++r)
        ar << int16_t(RowType(r)) << m_inputs[size_t(kFixedRows + r)]->m_label;
    ar << uint8_t(m_embedded ? 1 : 0);
    if (m_embedded && !m_imageBytes.empty())
    {
        ar << uint32_t(m_imageBytes.size());
        ar.Write(m_imageBytes.data(), uint32_t(m_imageBytes.size()));
    }
}

void CInstExternalDll::LoadBinData(CArchive& ar, int16_t version)
{
    ar >> m_dllPath >> m_functionName;
    int32_t rows = 0;
    ar >> rows;
    // Connector indices are bytes: the six fixed rows and at most kMaxArgumentRows more.
    if (rows < 0 || rows > kMaxArgumentRows)
        throw CArchiveException(CArchiveException::badSchema);
    // Each row takes at least its type and a label length.
    ar.RequireBytes(uint64_t(rows) * 3);
    for (int32_t r = 0; r < rows; ++r)
    {
        int16_t type = 0;
        CString label;
        ar >> type >> label;
        AddArgumentRow(type, label);
    }
    if (version >= kEmbeddedSinceVersion)
    {
        uint8_t embedded = 0;
        ar >> embedded;
        m_embedded = embedded != 0;
        if (m_embedded)
        {
            std::lock_guard lock(m_mutex);
            m_image.reset();
            m_mapTried = false;
            uint32_t size = 0;
            ar >> size;
            if (size > kMaxEmbeddedImage)
                throw CArchiveException(CArchiveException::badSchema);
            ar.RequireBytes(size);
            m_imageBytes.assign(size, 0);
            if (size != 0)
                ar.Read(m_imageBytes.data(), size);
            // Not mapped: a load runs none of the library; the first call maps it.
            m_dllLoaded = EmbeddedImageMaps();
            m_functionFound = EmbeddedImageExports();
        }
    }
    ResizeValueArrays();
}

void CInstExternalDll::ReLinkStreamInputs()
{
    const uint32_t stamp = NewStamp();
    if (!m_embedded)
        for (int i : {kPathInput, kFunctionInput, kEmbedInput})
            L2R_TriggerId(stamp, i);
    for (int i = kFixedRows; i < GetInputCount(); ++i)
        if (m_inputs[size_t(i)]->GetType() != kConnectorTypeValue)
            L2R_TriggerId(stamp, i);
}

// ---- the library --------------------------------------------------------------------------------

bool CInstExternalDll::EmbeddedImageMaps() const
{
    return InspectDllImage(m_imageBytes.data(), m_imageBytes.size(), nullptr).maps;
}

bool CInstExternalDll::EmbeddedImageExports() const
{
    return InspectDllImage(m_imageBytes.data(), m_imageBytes.size(), m_functionName.GetString())
        .exports;
}

void CInstExternalDll::LoadEmbeddedFromFile()
{
    {
        std::lock_guard lock(m_mutex);
        m_image.reset();
        m_mapTried = false;
        m_imageBytes.clear();
        if (m_embedded)
        {
            try
            {
                m_imageBytes = kestrune::ReadWholeFile(m_dllPath.Str());
            }
            catch (const kestrune::FileAccessError&)
            {
            }
        }
        if (!m_embedded || EmbeddedImageMaps())
            return;
        m_imageBytes.clear();
        m_embedded = false;
    }
    if (GetOutputCount() > 2)
        m_outputs[2]->L2R_TriggerId(NewStamp());
}

void CInstExternalDll::Unload()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_image || m_embedded)
        {
            m_image.reset();
            m_mapTried = false;
            m_imageBytes.clear();
        }
        else if (CSynth* engine = GetSynth())
            engine->GetEngineState()->FreeDll(m_dllPath, engine);
        std::fill(m_outValues.begin(), m_outValues.end(), 0);
    }
    TriggerResultOutputs(NewStamp());
}

void CInstExternalDll::ResetOutputs()
{
    if (m_embedded)
        return;
    {
        std::lock_guard lock(m_mutex);
        std::fill(m_outValues.begin(), m_outValues.end(), 0);
    }
    const uint32_t stamp = NewStamp();
    for (int i = 0; i < 2 && i < GetOutputCount(); ++i)
        m_outputs[size_t(i)]->L2R_TriggerId(stamp);
}

void CInstExternalDll::UpdateLoadedFlag(uint32_t stamp)
{
    bool loaded = false;
    if (m_embedded)
    {
        std::lock_guard lock(m_mutex);
        loaded = m_image || EmbeddedImageMaps();
    }
    else if (!IsCodeInert()) // a bare name is told by opening it
        loaded = CEngineState::FileExistsWithFallback(m_dllPath);
    if (loaded == m_dllLoaded)
        return;
    m_dllLoaded = loaded;
    if (GetOutputCount() > 0)
        m_outputs[0]->L2R_TriggerId(stamp);
}

void CInstExternalDll::UpdateFunctionFlag(uint32_t stamp)
{
    bool found = false;
    if (m_dllLoaded)
    {
        if (m_embedded)
        {
            std::lock_guard lock(m_mutex);
            found = m_image ? GetMemoryDllProc(m_image.get(), m_functionName.GetString()) != nullptr
                            : EmbeddedImageExports();
        }
        else if (GetSynth() && !IsCodeInert())
            found = CEngineState::ProbeDllExport(m_dllPath, m_functionName);
    }
    if (found == m_functionFound)
        return;
    m_functionFound = found;
    if (GetOutputCount() > 1)
        m_outputs[1]->L2R_TriggerId(stamp);
}

bool CInstExternalDll::CanLoadFromMemory()
{
    try
    {
        // Told from the bytes: an export runs nothing of the library it embeds.
        const std::vector<uint8_t> bytes = kestrune::ReadWholeFile(m_dllPath.Str());
        return InspectDllImage(bytes.data(), bytes.size(), nullptr).maps;
    }
    catch (const kestrune::FileAccessError&)
    {
        return false;
    }
}

// ---- triggers and the call --------------------------------------------------------------------

void CInstExternalDll::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex < 0 || inIndex >= GetInputCount())
        return;
    CInstInput* input = m_inputs[size_t(inIndex)];
    switch (inIndex)
    {
    case kPathInput:
        m_dllPath = input->R2L_GetString(stamp);
        if (m_embedded)
            LoadEmbeddedFromFile();
        UpdateLoadedFlag(stamp);
        UpdateFunctionFlag(stamp);
        return;
    case kFunctionInput:
        m_functionName = input->R2L_GetString(stamp);
        UpdateFunctionFlag(stamp);
        return;
    case kEmbedInput:
        m_embedded = input->R2L_GetBoolean(stamp);
        Unload();
        LoadEmbeddedFromFile();
        UpdateLoadedFlag(stamp);
        UpdateFunctionFlag(stamp);
        if (GetOutputCount() > 2)
            m_outputs[2]->L2R_TriggerId(stamp);
        return;
    case kUnloadInput:
        Unload();
        m_dllLoaded = m_functionFound = false;
        for (int i = 0; i < 2 && i < GetOutputCount(); ++i)
            m_outputs[size_t(i)]->L2R_TriggerId(stamp);
        return;
    case kCallInput:
        CallFunction(false);
        return;
    case kTimedCallInput:
        return;
    default:
        WriteInputSlot(stamp, inIndex - kFixedRows);
    }
}

void CInstExternalDll::T_Event(CTimedEventBase* event, int16_t inIndex)
{
    if (inIndex == kTimedCallInput)
        CallFunction(true);
    else if (inIndex >= kFixedRows)
        TakeFrame(inIndex - kFixedRows, event);
}

void CInstExternalDll::FrameCellRelease::operator()(RubyFrameCell* cell) const
{
    ReleaseRubyFrameCell(cell);
}

namespace
{
constexpr size_t kFrameCountOffset = sizeof(RubyFrameCell*);
constexpr size_t kFrameSamplesOffset = kFrameCountOffset + sizeof(int32_t);

void CopyBlockSamples(float* samples, int32_t count, void* block)
{
    std::memcpy(samples, static_cast<const uint8_t*>(block) + kFrameSamplesOffset,
                size_t(count) * sizeof(float));
}
} // namespace

void CInstExternalDll::TakeFrame(int row, CTimedEventBase* event)
{
    auto* value = dynamic_cast<CTimedEventValue*>(event);
    if (!event || event->GetEventType() != 21 || !value || value->m_value == kRubyNil ||
        value->m_value == kRubyFalse || !value->m_value)
        return;
    // The reference is read while the interpreter is idle.
    std::vector<float> samples;
    bool isFrame = false;
    auto read = [&] { isFrame = ReadRubyFrame(value->m_value, &samples); };
    if (!GetRubyHost()->RunWhileIdle(read) || !isFrame)
        return;
    std::lock_guard lock(m_mutex);
    if (row < 0 || size_t(row) >= m_inValues.size() || RowType(row) != kConnectorTypeValue)
        return;
    Block& block = m_blocks[size_t(row)];
    if (!block.frame)
        block.frame.reset(CreateRubyFrameCell());
    const int32_t count = int32_t(std::min<size_t>(samples.size(), INT32_MAX / sizeof(float) - 4));
    block.bytes.resize(kFrameSamplesOffset + size_t(count) * sizeof(float));
    RubyFrameCell* cell = block.frame.get();
    std::memcpy(block.bytes.data(), &cell, sizeof cell);
    std::memcpy(block.bytes.data() + kFrameCountOffset, &count, sizeof count);
    if (count > 0)
        std::memcpy(block.bytes.data() + kFrameSamplesOffset, samples.data(),
                    size_t(count) * sizeof(float));
    m_inValues[size_t(row)] = PointerSlot(block.bytes.data() + kFrameCountOffset);
    m_outValues[size_t(row)] = m_inValues[size_t(row)];
}

void CInstExternalDll::SendFrames()
{
    CSynth* engine = GetSynth();
    if (!engine)
        return;
    std::vector<std::pair<CInstOutput*, RubyValue>> sends;
    {
        std::lock_guard lock(m_mutex);
        for (size_t row = 0; row < m_blocks.size(); ++row)
        {
            Block& block = m_blocks[row];
            const size_t out = kFixedRows + row;
            if (!block.frame || block.bytes.size() < kFrameSamplesOffset ||
                RowType(int(row)) != kConnectorTypeValue || out >= m_outputs.size())
                continue;
            RubyFrameRecord* record = block.frame->record.load(std::memory_order_acquire);
            if (!record)
                continue; // its Frame does not exist (yet)
            int32_t count = 0;
            std::memcpy(&count, block.bytes.data() + kFrameCountOffset, sizeof count);
            if (RefillRubyFrame(record, count, &CopyBlockSamples, block.bytes.data()))
                sends.emplace_back(m_outputs[out], block.frame->value);
        }
    }
    for (const auto& [output, frame] : sends)
        engine->PostTimedEvent(
            CTimedEventValue::Carrying(frame, output, this, engine->GetSchedulerTime()));
}

void CInstExternalDll::WriteInputSlot(uint32_t stamp, int row)
{
    std::lock_guard lock(m_mutex);
    if (row < 0 || size_t(row) >= m_inValues.size() || RowType(row) == kConnectorTypeValue)
        return; // a Value row takes Frames from its events only
    CInstInput* input = m_inputs[size_t(kFixedRows + row)];
    uint64_t& slot = m_inValues[size_t(row)];
    Block& block = m_blocks[size_t(row)];
    block = Block();
    slot = 0;
    switch (RowType(row))
    {
    case kConnectorTypeFloat:
        slot = LowBits(input->R2L_GetFloat(stamp));
        return;
    case kConnectorTypeInt:
        slot = LowBits(int32_t(input->R2L_GetInt(stamp)));
        return;
    case kConnectorTypeBoolean:
        slot = input->R2L_GetBoolean(stamp) ? 1 : 0;
        return;
    case kConnectorTypeString:
    {
        const CString text = input->R2L_GetString(stamp);
        if (text.IsEmpty())
            return;
        block.texts.emplace_back(text.Str());
        slot = PointerSlot(block.texts[0].c_str());
        return;
    }
    case kConnectorTypeFloatArray:
    case kConnectorTypeIntArray:
    {
        const bool floats = RowType(row) == kConnectorTypeFloatArray;
        size_t count = 0;
        if (floats)
        {
            const std::vector<float>* values = input->R2L_GetFloatArray(stamp);
            if (!values || values->empty())
                return;
            count = values->size();
            AppendBytes(block.bytes, int32_t(count));
            for (float v : *values)
                AppendBytes(block.bytes, v);
        }
        else
        {
            const std::vector<int32_t>* values = input->R2L_GetIntArray(stamp);
            if (!values || values->empty())
                return;
            count = values->size();
            AppendBytes(block.bytes, int32_t(count));
            for (int32_t v : *values)
                AppendBytes(block.bytes, v);
        }
        slot = PointerSlot(block.bytes.data());
        return;
    }
    case kConnectorTypeStringArray:
    {
        const std::vector<CString>* values = input->R2L_GetStringArray(stamp);
        if (!values || values->empty())
            return;
        block.texts.reserve(values->size());
        for (const CString& text : *values)
            block.texts.emplace_back(text.Str());
        AppendBytes(block.bytes, uint64_t(values->size()));
        for (size_t i = 0; i < values->size(); ++i)
            AppendBytes(block.bytes,
                        (*values)[i].IsEmpty() ? uint64_t(0) : PointerSlot(block.texts[i].c_str()));
        slot = PointerSlot(block.bytes.data());
        return;
    }
    case kConnectorTypeBitmap:
    {
        Gdiplus::Bitmap* bitmap = input->R2L_GetBitmap(stamp);
        if (!bitmap || !bitmap->HasPixels())
            return;
        const int w = int(bitmap->GetWidth()), h = int(bitmap->GetHeight());
        AppendBytes(block.bytes, int32_t(w));
        AppendBytes(block.bytes, int32_t(h));
        AppendBytes(block.bytes, int32_t(4));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                Gdiplus::Color colour;
                bitmap->GetPixel(x, y, &colour);
                AppendBytes(block.bytes, uint32_t(colour.GetValue()));
            }
        slot = PointerSlot(block.bytes.data());
        return;
    }
    default:
        return;
    }
}

void CInstExternalDll::CallFunction(bool fromTimedValue)
{
    CSynth* engine = GetSynth();
    if (!engine || IsCodeInert())
        return;
    bool loaded = false, called = false;
    {
        std::lock_guard lock(m_mutex);
        void* function = nullptr;
        bool windowsCalls = false;
        if (m_embedded)
        {
            // The first call maps the library (its entry point or constructors run now).
            if (!m_image && !m_mapTried && !m_imageBytes.empty())
            {
                // Once: a library whose entry point refused is not run again at every call.
                m_mapTried = true;
                m_image =
                    ShareMemoryDll(LoadDllFromMemory(m_imageBytes.data(), m_imageBytes.size()));
            }
            loaded = m_image != nullptr;
            function =
                loaded ? GetMemoryDllProc(m_image.get(), m_functionName.GetString()) : nullptr;
            windowsCalls = MemoryDllUsesWindowsCalls(m_image.get());
        }
        else
            function = engine->GetEngineState()->GetDllProc(m_dllPath, m_functionName, &loaded,
                                                            &windowsCalls);
        if (function)
        {
            const int32_t count = int32_t(m_inValues.size());
            uint64_t* in = count ? m_inValues.data() : nullptr;
            uint64_t* out = count ? m_outValues.data() : nullptr;
            if (windowsCalls)
                reinterpret_cast<WindowsFunction>(function)(count, in, out);
            else
                reinterpret_cast<NativeFunction>(function)(count, in, out);
            called = true;
        }
    }
    const uint32_t stamp = NewStamp();
    if (loaded != m_dllLoaded && GetOutputCount() > 0)
    {
        m_dllLoaded = loaded;
        m_outputs[0]->L2R_TriggerId(stamp);
    }
    if (called != m_functionFound && GetOutputCount() > 1)
    {
        m_functionFound = called;
        m_outputs[1]->L2R_TriggerId(stamp);
    }
    if (!fromTimedValue)
        TriggerResultOutputs(NewStamp());
    else
        SendFrames();
}

void CInstExternalDll::TriggerResultOutputs(uint32_t stamp)
{
    for (int i = kFixedRows; i < GetOutputCount(); ++i)
        if (m_outputs[size_t(i)]->GetType() != kConnectorTypeValue)
            m_outputs[size_t(i)]->L2R_TriggerId(stamp);
}

// ---- results ----------------------------------------------------------------------------------

uint64_t CInstExternalDll::ResultSlot(int outIndex)
{
    std::lock_guard lock(m_mutex);
    const int row = outIndex - kFixedRows;
    return row >= 0 && size_t(row) < m_outValues.size() ? m_outValues[size_t(row)] : 0;
}

CInstExternalDll::Result& CInstExternalDll::ResultFor(int outIndex)
{
    if (m_results.size() <= size_t(outIndex))
        m_results.resize(size_t(outIndex) + 1);
    if (!m_results[size_t(outIndex)])
        m_results[size_t(outIndex)] = std::make_unique<Result>();
    return *m_results[size_t(outIndex)];
}

bool CInstExternalDll::R2L_GetBoolean(uint32_t, int outIndex)
{
    switch (outIndex)
    {
    case 0:
        return m_dllLoaded;
    case 1:
        return m_functionFound;
    case 2:
        return m_embedded;
    default:
        return (ResultSlot(outIndex) & 0xFF) != 0;
    }
}

int CInstExternalDll::R2L_GetInt(uint32_t, int outIndex)
{
    return FromLowBits<int32_t>(ResultSlot(outIndex));
}

float CInstExternalDll::R2L_GetFloat(uint32_t, int outIndex)
{
    return FromLowBits<float>(ResultSlot(outIndex));
}

CString CInstExternalDll::R2L_GetString(uint32_t, int outIndex)
{
    const char* text = SlotPointer<char>(ResultSlot(outIndex));
    return text ? CString(text) : CString();
}

std::vector<float>* CInstExternalDll::R2L_GetFloatArray(uint32_t, int outIndex)
{
    const int32_t* block = SlotPointer<int32_t>(ResultSlot(outIndex));
    if (!block)
        return nullptr;
    Result& result = ResultFor(outIndex);
    const float* values = reinterpret_cast<const float*>(block + 1);
    result.floats.assign(values, values + std::max(block[0], 0));
    return &result.floats;
}

std::vector<int32_t>* CInstExternalDll::R2L_GetIntArray(uint32_t, int outIndex)
{
    const int32_t* block = SlotPointer<int32_t>(ResultSlot(outIndex));
    if (!block)
        return nullptr;
    Result& result = ResultFor(outIndex);
    result.ints.assign(block + 1, block + 1 + std::max(block[0], 0));
    return &result.ints;
}

std::vector<CString>* CInstExternalDll::R2L_GetStringArray(uint32_t, int outIndex)
{
    const uint64_t* block = SlotPointer<uint64_t>(ResultSlot(outIndex));
    if (!block)
        return nullptr;
    Result& result = ResultFor(outIndex);
    result.strings.clear();
    for (uint64_t i = 0; i < block[0]; ++i)
    {
        const char* text = SlotPointer<char>(block[1 + i]);
        result.strings.push_back(text ? CString(text) : CString());
    }
    return &result.strings;
}

Gdiplus::Bitmap* CInstExternalDll::R2L_GetBitmap(uint32_t, int outIndex)
{
    const int32_t* block = SlotPointer<int32_t>(ResultSlot(outIndex));
    if (!block || block[0] <= 0 || block[1] <= 0 || block[2] <= 0)
        return nullptr;
    Result& result = ResultFor(outIndex);
    const int w = block[0], h = block[1], bytesPerPixel = block[2];
    result.bitmap = std::make_unique<Gdiplus::Bitmap>(w, h);
    const uint8_t* pixels = reinterpret_cast<const uint8_t*>(block + 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const uint8_t* p = pixels + (size_t(y) * size_t(w) + size_t(x)) * size_t(bytesPerPixel);
            uint32_t argb = 0;
            if (bytesPerPixel >= 4)
                std::memcpy(&argb, p, 4);
            else if (bytesPerPixel == 3)
                argb = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            else if (bytesPerPixel == 2)
            {
                const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
                argb = 0xFF000000u | ((v >> 10) & 31) * 255 / 31 << 16 |
                       ((v >> 5) & 31) * 255 / 31 << 8 | (v & 31) * 255 / 31;
            }
            else if (bytesPerPixel == 1)
                argb = 0xFF000000u | uint32_t(p[0]) * 0x010101u;
            result.bitmap->SetPixel(x, y, Gdiplus::Color(argb));
        }
    return result.bitmap.get();
}

// ---- the body in the editor ----------------------------------------------------------------

namespace
{
constexpr Gdiplus::ARGB kBoxColour = 0xFF606060;
constexpr Gdiplus::ARGB kShadowColour = 0x80808080;
constexpr Gdiplus::ARGB kGripIdleOutline = 0xFF969696;
constexpr int kGripPart = 7;
constexpr float kRowTagHeight = 1.6f;

bool Inside(const Gdiplus::RectF& r, float x, float y)
{
    return x >= r.X && x < r.X + r.Width && y >= r.Y && y < r.Y + r.Height;
}

// A row's tag shows its label up to the first two characters backslash and n; it grows a
// sixteenth of a unit per character shown beyond the first eight units.
CString TagText(const CString& label)
{
    const int cut = label.Find("\\n");
    return cut >= 0 ? label.Left(cut) : label;
}
float TagWidth(const CString& text)
{
    return 8.0f + 0.0625f * float(text.GetLength());
}
} // namespace

Gdiplus::RectF CInstExternalDll::GetGripRect() const
{
    return Gdiplus::RectF(-0.5f, 2.0f * float(GetInputCount()) + 2.25f, 1.125f, 1.0f);
}

Gdiplus::RectF CInstExternalDll::GetRect(float zoom)
{
    const float width = m_pSymbol ? m_pSymbol->GetBox().Width : 0.0f;
    const int rows = std::max(GetInputCount() + 1, GetOutputCount() + 1);
    return Gdiplus::RectF((float(m_x) - 1.0f) * zoom, float(m_y) * zoom, width * zoom,
                          (2.0f * float(rows) + 2.0f) * zoom);
}

HitRecord* CInstExternalDll::HitTest(Gdiplus::PointF point)
{
    if (!Inside(GetGripRect(), point.X, point.Y))
        return nullptr;
    m_hitRecord.part = kGripPart;
    return reinterpret_cast<HitRecord*>(&m_hitRecord);
}

void CInstExternalDll::DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom)
{
    if (!g || !m_pSymbol || !(zoom > 0))
        return;
    const float width = m_pSymbol->GetBox().Width;
    const Gdiplus::RectF box(pos.X, pos.Y, width - 2.0f, 2.0f * float(GetInputCount()) + 4.0f);
    // The box is the symbol's body grown to the rows: its shadow goes under both, and the
    // symbol's title is drawn over it.
    if (IsShadowOptionOn())
    {
        DrawShadowPass(g, pos, zoom);
        Gdiplus::SolidBrush shadow{Gdiplus::Color(kShadowColour)};
        FillRoundedRect(g, &shadow,
                        ScaleRect(Gdiplus::RectF(box.X + 0.4f, box.Y + 0.4f, box.Width, box.Height),
                                  zoom, true),
                        zoom);
    }
    Gdiplus::SolidBrush fill{Gdiplus::Color(kBoxColour)};
    FillRoundedRect(g, &fill, ScaleRect(box, zoom, true), zoom);
    m_pSymbol->DrawShapes(g, zoom, pos.X, pos.Y, false);
    if (HasTag("sup"))
        DrawTexturedBorder(g, kBitmapSupBorder, ScaleRect(box, zoom, true), zoom);
    DrawConnectorsAt(g, pos, zoom, 0);
    Gdiplus::Font font("Arial", 1.1f * zoom, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    for (int k = kFixedRows; k < GetInputCount(); ++k)
    {
        const CString text = TagText(m_inputs[size_t(k)]->m_label);
        const Gdiplus::RectF r =
            ScaleRect(Gdiplus::RectF(pos.X, pos.Y + 2.0f * float(k) + 3.0f - kRowTagHeight / 2,
                                     TagWidth(text), kRowTagHeight),
                      zoom, true);
        DrawRowTag(g, r, false, text, Gdiplus::RectF(r.X, r.Y + 0.1f * zoom, r.Width, r.Height),
                   &font, true);
    }
    const Gdiplus::RectF grip = GetGripRect();
    DrawRowGrip(g,
                ScaleRect(Gdiplus::RectF(pos.X + grip.X, pos.Y + grip.Y, grip.Width, grip.Height),
                          zoom, true),
                zoom, kBoxColour, m_dragging ? kBoxColour : kGripIdleOutline);
    DrawConnectorsAndCaption(g, pos, zoom, width);
}

void CInstExternalDll::OnSchematicMouse(CMouseEventInfo& event)
{
    CSynth* engine = GetSynth();
    if (!engine)
        return;
    const float px = event.m_x - float(m_x), py = event.m_y - float(m_y);
    switch (event.m_kind)
    {
    case kMouseLeftDown:
        if (!Inside(GetGripRect(), px, py))
            return;
        engine->CaptureMouseToEditor();
        m_dragging = true;
        m_dragRows = 0;
        m_dragOffset = py - 2.0f * float(GetInputCount());
        engine->RedrawItem(this, false, nullptr, false, false);
        break;
    case kMouseCapturedMove:
        if (m_dragging)
            DragGripTo(py);
        break;
    case kMouseCaptureRelease:
        if (!m_dragging)
            return;
        engine->ReleaseMouseCapture();
        m_dragging = false;
        m_dragRows = 0;
        m_dragOffset = 0;
        engine->RedrawItem(this, false, nullptr, false, false);
        break;
    default:
        break;
    }
}

// One step of the drag: the rows follow the pointer by at most one per step, a row being two
// units and half a row of slack; the six fixed rows stay.
void CInstExternalDll::DragGripTo(float pointerY)
{
    CSynth* engine = GetSynth();
    ISchematicWnd* window = engine ? engine->GetEditorWindow() : nullptr;
    if (!window)
        return;
    const float wanted = std::max(pointerY - m_dragOffset, 2.0f * float(kFixedRows));
    float u = wanted - 2.0f * float(GetInputCount());
    if (std::fabs(u) < 0.5f)
        u = 0;
    else if (std::fabs(u) > 1.5f)
        u = u > 0 ? 2.0f : -2.0f;
    const bool hadNoRows = GetInputCount() <= kFixedRows;
    while (u >= 2.0f && GetInputCount() < kFixedRows + kMaxArgumentRows)
    {
        window->RunConnectorCommand("*Add", this, GetInputCount() - 1);
        window->RunConnectorCommand("*Add$", this, GetInputCount() + GetOutputCount() - 1);
        if (hadNoRows)
            SetInputType(GetInputCount() - 1, kConnectorTypeFloat);
        u -= 2.0f;
    }
    while (u <= -2.0f && GetInputCount() > kFixedRows)
    {
        window->RunConnectorCommand("*Delete", this, GetInputCount() - 1);
        window->RunConnectorCommand("*Delete$", this, GetInputCount() + GetOutputCount() - 1);
        u += 2.0f;
    }
    m_dragRows = u;
    ResizeValueArrays();
    engine->RedrawItem(this, false, nullptr, false, false);
}
