#include "plugin/SchematicDocument.h"

#include "platform/msgbox/MessageSink.h"
#include "platform/zip/SingleEntryZip.h"
#include "plugin/Scramble.h"

#include <optional>
#include <vector>

size_t SchematicDocument::GetMaxUnpackedBytes()
{
    return kestrune::GetMaxUnpackedZipBytes();
}

size_t SchematicDocument::SetMaxUnpackedBytes(size_t bytes)
{
    return kestrune::SetMaxUnpackedZipBytes(bytes);
}

SchematicDocument::SchematicDocument(const CString& path, bool load)
    : m_path(path), m_load(load), m_archive(&m_memory, load ? CArchive::load : CArchive::store)
{
    if (load)
        Unpacked(kestrune::UnzipFirstEntry(path, GetMaxUnpackedBytes(), MemorySink()), path);
}

SchematicDocument::SchematicDocument(CFile* target, bool load, bool scrambled)
    : m_load(load), m_scrambled(scrambled), m_target(target),
      m_archive(&m_memory, load ? CArchive::load : CArchive::store)
{
    if (!load || !target)
    {
        m_valid = !load;
        return;
    }
    std::vector<uint8_t> bytes;
    uint64_t position = target->GetPosition(), length = target->GetLength();
    bytes.resize(size_t(position < length ? length - position : 0));
    bytes.resize(target->Read(bytes.data(), uint32_t(bytes.size())));
    if (scrambled)
        kestrune::UnscrambleBytes(bytes.data(), bytes.size());
    Unpacked(kestrune::UnzipFirstEntry(std::move(bytes), GetMaxUnpackedBytes(), MemorySink()),
             "the embedded schematic");
}

SchematicDocument::~SchematicDocument()
{
    Close();
}

kestrune::UnzipSink SchematicDocument::MemorySink()
{
    return [this](const uint8_t* data, size_t size) { m_memory.Write(data, uint32_t(size)); };
}

void SchematicDocument::Unpacked(kestrune::UnzipResult result, const CString& what)
{
    using kestrune::UnzipResult;
    m_valid = result == UnzipResult::Unpacked;
    // Not a zip: the stream stays empty and reading it ends at once.
    if (!m_valid && result != UnzipResult::NotAZip)
    {
        CString why;
        if (result == UnzipResult::TooBig)
            why.Format("unpacks to more than %zu bytes; it is not read", GetMaxUnpackedBytes());
        else
            why = result == UnzipResult::BadCheckSum ? "fails its check sum" : "is damaged";
        kestrune::ShowMessage("The zipped schematic " + what + " " + why + ".");
        m_memory.SetLength(0);
    }
    m_memory.Seek(0, CFile::begin);
}

bool SchematicDocument::Close()
{
    if (m_closed)
        return m_valid;
    m_closed = true;
    if (m_load)
    {
        m_memory.Detach();
        return m_valid;
    }
    m_archive.Flush();
    std::vector<uint8_t> plain = m_memory.Detach();
    if (m_target)
        StoreToTarget(plain);
    else if (!m_path.IsEmpty())
        m_valid = StoreToPath(plain);
    return m_valid;
}

bool SchematicDocument::StoreToPath(const std::vector<uint8_t>& plain)
{
    const bool ok = kestrune::ZipOneEntryToFile(m_path, kEntryName, plain);
    if (!ok)
        kestrune::ShowMessage("The schematic could not be saved to " + m_path + ".");
    return ok;
}

void SchematicDocument::StoreToTarget(const std::vector<uint8_t>& plain)
{
    try
    {
        m_target->SetLength(plain.size());
        m_target->Seek(0, CFile::begin);
        m_target->Write(plain.data(), uint32_t(plain.size()));
        if (plain.empty())
            return;
        // The zip only when it is smaller: the buffer may not grow beyond the plain size.
        std::optional<std::vector<uint8_t>> zip =
            kestrune::ZipOneEntryInMemory(kEntryName, plain, plain.size());
        if (!zip || zip->size() >= plain.size())
            return;
        if (m_scrambled)
            kestrune::ScrambleBytes(zip->data(), zip->size());
        m_target->SetLength(zip->size());
        m_target->Seek(0, CFile::begin);
        m_target->Write(zip->data(), uint32_t(zip->size()));
    }
    catch (const CException&)
    {
        kestrune::ShowMessage("The schematic could not be stored.");
        m_valid = false;
    }
}

bool SchematicDocument::IsZipFile(const CString& path)
{
    return kestrune::FileStartsWithZipMark(path);
}

bool SchematicDocument::IsZipStream(CFile* file)
{
    if (!file)
        return false;
    file->Seek(0, CFile::begin);
    uint8_t head[2];
    bool zip = kestrune::BytesStartWithZipMark(head, file->Read(head, 2));
    file->Seek(0, CFile::begin);
    return zip;
}
