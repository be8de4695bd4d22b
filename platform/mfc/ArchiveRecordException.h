// A record the reader cannot take for what it names (a tag without a class), with the reader's
// own text as what(). It is an archive failure, so every load's error path that refuses a
// damaged stream refuses this record too, and can show the text.
#pragma once

#include "platform/mfc/CObject.h"

class CArchiveRecordException : public CArchiveException
{
  public:
    // `text` is a string literal: it outlives every handler.
    explicit CArchiveRecordException(const char* text) : CArchiveException(badClass), m_text(text)
    {
    }
    const char* what() const noexcept override { return m_text; }

  private:
    const char* m_text;
};
