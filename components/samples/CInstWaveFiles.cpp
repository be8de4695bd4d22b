// The wave file components (see CInstWaveFiles.h).
#include "components/samples/CInstWaveFiles.h"

#include "components/strings/StringComponent.h"
#include "engine/CSynth.h"
#include "platform/audio/AudioFileReaders.h"
#include "platform/files/CParsePath.h"
#include "platform/files/PathUtils.h"
#include "platform/mfc/CArchive.h"

#include <algorithm>
#include <climits>

namespace samples
{
bool ReadAudioFile(const CString& storedPath, FileSamples& out)
{
    out = {};
    std::string native = kestrune::StoredPathToNative(storedPath);
    if (native.empty())
        native = storedPath.Str(); // a resource name, or a path the system resolves
    try
    {
        std::unique_ptr<AudioFile::CAbstractAudioFileReader> reader =
            AudioFile::OpenAudioFileReader(native);
        if (!reader)
            return false;
        out.rate = reader->GetSampleRate();
        out.channels = reader->GetChannels();
        out.count = reader->ReadAll(&out.buffer, INT_MAX);
        reader->Close();
    }
    catch (const std::exception&)
    {
        FreeBlockBuffer(out.buffer);
        out = {};
        return true; // it opened, but gave no samples
    }
    if (out.count <= 0 || !out.buffer || out.channels < 1)
    {
        FreeBlockBuffer(out.buffer);
        out = {};
    }
    return true;
}
} // namespace samples

using samples::OwnedBlock;

// ---- loader ----

CInstWaveLoad::CInstWaveLoad(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstMemProducer(typeId, engine, parent, x, y)
{
    QueueForAfterLoad();
}

void CInstWaveLoad::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    OwnedBlock old;
    if (inIndex == 1)
    {
        const CString path = kestrune::ResolveSchematicPath(this, PullString(0, stamp));
        m_status = 1;
        samples::FileSamples file;
        if (!samples::ReadAudioFile(path, file))
        {
            m_status = 4;
            Fire(4, NewStamp());
            return;
        }
        Fire(4, NewStamp());
        if (file.count <= 0)
        {
            m_status = 3;
            Fire(4, NewStamp());
            return;
        }
        m_rate = file.rate;
        const int n = file.channels;
        const int k = PullInt(3, stamp);
        OwnedBlock next;
        if (n > 1 && k != 0 && k <= n)
        {
            const int64_t frames = file.count / n;
            next = samples::MakeBlock(frames * 4, 1);
            for (int64_t f = 0; next.buffer && f < frames; ++f)
            {
                const float* frame = file.buffer + f * n;
                if (k > 0)
                    next.buffer[f] = frame[k - 1];
                else
                {
                    float sum = 0;
                    for (int c = 0; c < n; ++c)
                        sum += frame[c];
                    next.buffer[f] = sum / float(n);
                }
            }
            samples::FreeBlockBuffer(file.buffer);
        }
        else
            next = {samples::NewBlockRecord(file.buffer, int64_t(file.count) * 4, n), file.buffer};
        m_channels = next.record ? next.record->channels : 0;
        m_samples = next.record ? next.record->bytes / 4 : 0;
        old = Swap(next);
        for (int i = 0; i < 4; ++i)
            Fire(i, stamp);
        samples::ReleaseBlock(old, m_block);
        m_status = 2;
        Fire(4, NewStamp());
    }
    else if (inIndex == 2)
    {
        old = Swap({});
        m_rate = m_channels = m_samples = 0;
        for (int i = 0; i < 4; ++i)
            Fire(i, stamp);
        samples::ReleaseBlock(old, m_block);
        m_status = 0;
        Fire(4, NewStamp());
    }
}

void CInstWaveLoad::ReLinkStreamInputs()
{
    Fire(0, NewStamp());
}

int CInstWaveLoad::R2L_GetInt(uint32_t, int outIndex)
{
    switch (outIndex)
    {
    case 1:
        return m_rate;
    case 2:
        return m_channels;
    case 3:
        return m_channels ? m_samples / m_channels : 0;
    case 4:
        return m_status;
    default:
        return 0;
    }
}

void CInstWaveLoad::SaveBinData(CArchive& ar)
{
    const int32_t count = m_block.record ? m_block.record->bytes / 4 : 0;
    ar << m_rate << m_channels << count;
    if (count > 0)
        ar.Write(m_block.buffer, size_t(count) * 4);
}

void CInstWaveLoad::LoadBinData(CArchive& ar, int16_t)
{
    int32_t rate = 0, channels = 0, count = 0;
    ar >> rate >> channels >> count;
    if (count < 0)
        throw CArchiveException(CArchiveException::endOfFile);
    OwnedBlock next =
        count > 0 ? samples::LoadBlock(ar, int64_t(count) * 4, channels) : OwnedBlock{};
    samples::ReleaseBlock(Swap(next), m_block);
    m_rate = rate;
    m_channels = channels;
    m_samples = count;
    m_status = count > 0 ? 2 : 0;
}

// ---- file array ----

void CInstWaveFileArray::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    std::vector<OwnedBlock> old;
    switch (inIndex)
    {
    case 1:
        old = m_store.Resize(std::max(PullInt(0, stamp), 0));
        Fire(0, NewStamp());
        Fire(1, stamp);
        Fire(2, stamp);
        break;
    case 2:
    {
        const int i = PullInt(3, stamp);
        if (!m_store.InRange(i))
            return;
        old = m_store.Clear(i);
        Fire(0, NewStamp());
        Fire(1, stamp);
        Fire(2, stamp);
        break;
    }
    case 5:
    {
        const int i = PullInt(3, stamp);
        if (!m_store.InRange(i))
            return;
        const CString path = kestrune::ResolveSchematicPath(this, PullString(4, stamp));
        samples::FileSamples file;
        if (!samples::ReadAudioFile(path, file) || file.count <= 0)
            return;
        const int c = m_store.m_channels;
        OwnedBlock next = samples::ConvertChannels(file.buffer, file.count, file.channels, c);
        samples::FreeBlockBuffer(file.buffer);
        if (!next.record)
            return;
        old = m_store.Set(i, next, next.record->bytes / 4 / std::max(c, 1), file.rate);
        Fire(0, stamp);
        Fire(1, stamp);
        Fire(2, stamp);
        break;
    }
    case 6:
        if (!m_store.SetMono(PullBool(6, stamp), old))
            return;
        Fire(0, stamp);
        Fire(3, stamp);
        break;
    case 7:
        old = m_store.ClearAll();
        Fire(0, NewStamp());
        Fire(1, stamp);
        Fire(2, stamp);
        break;
    default:
        return;
    }
    samples::WaveArrayStore::ReleaseAll(old);
}

bool CInstWaveFileArray::TriggersOnInput(int)
{
    return false;
}

std::vector<int32_t>* CInstWaveFileArray::R2L_GetIntArray(uint32_t, int outIndex)
{
    return outIndex == 1 ? &m_store.m_rates : outIndex == 2 ? &m_store.m_frames : nullptr;
}

int CInstWaveFileArray::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex == 3 ? m_store.m_channels : 0;
}

void CInstWaveFileArray::SaveBinData(CArchive& ar)
{
    m_store.Save(ar, PullBool(8, NewStamp()), true);
}

// ---- saver ----

int CInstWaveSave::FormatCode(const CString& name)
{
    if (name == "int8")
        return 0;
    if (name == "int24")
        return 2;
    if (name == "int32")
        return 3;
    if (name == "float32")
        return 4;
    return 1;
}

bool CInstWaveSave::Save(const MemoryBlock& block, const CString& text, int rate, int format)
{
    // Either separator splits; a path without one has no folder and fails.
    CString path = text;
    path.Replace('/', '\\');
    const int cut = path.ReverseFind('\\');
    if (cut < 0)
        return false;
    const CString folder = path.Left(cut + 1);
    CString name = GetFileNameOfPath(path);
    CutFileExtension(name);
    if (name.IsEmpty())
        return false;
    const std::string nativeFolder = kestrune::StoredPathToNative(folder);
    if (nativeFolder.empty())
        return false;
    CreateFolderPath(CString(nativeFolder));
    const std::string file = kestrune::StoredPathToNative(folder + name + ".wav");
    AudioFile::CWaveFileWriter writer;
    const int channels = block.channels > 0 ? block.channels : 1;
    if (file.empty() || !writer.Open(file, format, rate, channels))
        return false;
    const bool ok = writer.WriteSamples(block.data, unsigned(block.bytes / 4));
    writer.Close();
    return ok;
}

void CInstWaveSave::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 1)
        return;
    const MemoryBlock* block = PullMem(0, stamp);
    const bool ok =
        block && block->data &&
        Save(*block, PullString(2, stamp), PullInt(3, stamp), FormatCode(PullString(4, stamp)));
    Fire(ok ? 0 : 1, NewStamp());
}
