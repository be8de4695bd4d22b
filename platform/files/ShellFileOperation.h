// The shell's file copy as the archive writer uses it: a file-operation record plus two
// growable lists of paths, each list a run of zero-terminated paths closed by one more zero
// (the form the Windows shell takes). RunCopy carries out a copy of files, without asking
// anything, with the standard library.
#pragma once

#include "platform/mfc/CString.h"

#include <cstdint>
#include <memory>

class ShellFileOperation
{
  public:
    enum List : int
    {
        kSourceList = 0,
        kDestinationList = 1,
    };
    // The shell's operation code and flag values.
    static constexpr uint32_t kOperationCopy = 2;     // FO_COPY
    static constexpr uint16_t kNoConfirmation = 0x10; // FOF_NOCONFIRMATION
    static constexpr uint16_t kFilesOnly = 0x80;      // FOF_FILESONLY

    struct Record
    {
        uint32_t wFunc = 0;
        const char* pFrom = nullptr; // the source list, or null while it is empty
        const char* pTo = nullptr;   // the destination list, or null while it is empty
        uint16_t fFlags = 0;         // set by the caller
        bool fAnyOperationsAborted = false;
    };

    ShellFileOperation() = default;
    ShellFileOperation(const ShellFileOperation&) = delete;
    ShellFileOperation& operator=(const ShellFileOperation&) = delete;

    // Appends `path` and its zero to the source (0) or destination (1) list, growing that
    // buffer to exactly the size needed, and keeps the closing zero after it.
    void AddPath(int list, const CString& path);

    // Copies every source file: to the destination path when there is one source and the
    // destination is not a folder, otherwise into the destination folder (made when several
    // sources go to a folder that does not exist yet). Existing files are replaced. A source
    // that is not a file fails. Answers 0 on success, else the errno of the first failure
    // (EINVAL when a list is empty).
    int RunCopy();

    // The buffer of a list (null while empty), its used length (paths with their zeros, the
    // closing zero not counted) and its capacity (used length + 1 once a path was added).
    const char* GetListBuffer(int list) const;
    int GetUsedLength(int list) const;
    int GetCapacity(int list) const;

    Record m_op;

  private:
    struct Buffer
    {
        std::unique_ptr<char[]> data;
        int capacity = 0;
        int used = 0;
    };
    Buffer m_lists[2];
};
