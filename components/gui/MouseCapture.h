// Taking and giving back the front panel's mouse capture, as every capturing component does
// it. Taking: the engine's capturing component becomes the component and the component is
// appended to the engine's capture list (EnlistMouseCapture), then the request flags every
// link of the path from its Mouse input (input 0) back to the module GUI, with a new stamp
// (FlagMouseCapturePath). Giving back: no capturing component, every entry of the component
// off the list, and the release travels up the same path with a new stamp. Without an engine
// only the path is flagged or cleared.
#pragma once

class CInst;

namespace mousecapture
{
void EnlistMouseCapture(CInst* component);
void FlagMouseCapturePath(CInst* component);
// Both, in that order.
void TakeMouseCapture(CInst* component);
void ReleaseMouseCapture(CInst* component);
} // namespace mousecapture
