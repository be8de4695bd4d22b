// CObject and the framework's exception classes. Persistent objects of the system derive from
// CObject and serialise themselves through CArchive; their own load and save operations take
// the archive and a 16-bit format version, so Serialize stays empty for most of them.
#pragma once

#include "platform/mfc/CString.h"

#include <exception>

class CArchive;

class CObject
{
  public:
    virtual ~CObject() = default;
    virtual void Serialize(CArchive&) {}
    // The run-time class name, used in consistency messages ("CInstAllIn::R2L_GetFloat> ...").
    virtual const char* GetRuntimeClassName() const { return "CObject"; }
};

class CException : public std::exception
{
  public:
    const char* what() const noexcept override { return "CException"; }
};

class CArchiveException : public CException
{
  public:
    enum Cause
    {
        none = 0,
        generic = 1,
        readOnly = 2,
        endOfFile = 3,
        writeOnly = 4,
        badIndex = 5,
        badClass = 6,
        badSchema = 7,
    };
    explicit CArchiveException(Cause cause) : m_cause(cause) {}
    const char* what() const noexcept override;
    Cause m_cause;
};

class CFileException : public CException
{
  public:
    enum Cause
    {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        accessDenied = 5,
        diskFull = 14,
        endOfFile = 15,
    };
    CFileException(Cause cause, CString fileName, int osError = 0)
        : m_cause(cause), m_strFileName(std::move(fileName)), m_osError(osError)
    {
    }
    const char* what() const noexcept override { return "CFileException"; }
    Cause m_cause;
    CString m_strFileName;
    int m_osError;
};
