// The edit state of a component as an undoable change keeps it: a text, a path, a colour, a
// code editor's text with its line flags. CInst::GetData answers a new one (the caller owns
// it); CInst::SetData reads one it does not own.
#pragma once

#include <memory>

class CStateData
{
  public:
    virtual ~CStateData() = default;
    virtual std::unique_ptr<CStateData> Clone() const = 0;
};
