// libFuzzer target for the module loader: the input is a schematic stream's format version
// and one component record (tests/fuzz/FuzzInput.h), normally a module record (type id
// 1). It is read as the schematic load reads a module, through CInstCustom::LoadBin and the
// contents, components and links below it, into a module of a fresh engine, whose wireless
// senders then take the receivers their saved paths name; a load that does not throw is saved
// again, which walks everything it built. Any bytes must load or end in a
// CArchiveException, never crash, leak or read out of bounds.
// The catalogue's components are all there, with the typed test components that the module
// fixtures and the wireless fixtures use (tests/support/TypedTestComponents.h).
// Build and run: scripts/fuzz (clang only; see the script).
#include "catalogue/ComponentFactory.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/WindowsTimer.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/msgbox/MessageSink.h"
#include "platform/runloop/RunLoop.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/support/RecordBytes.h"
#include "tests/support/TypedTestComponents.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
struct Setup
{
    Setup()
    {
        modeltest::EnsureTypedTestComponents();
        modeltest::EnsureWirelessTestComponents();
        // Components that start window timers (tickers) get a loop that never runs them.
        SetWindowsTimerLoop(&loop);
    }
    kestrune::RunLoop loop{kestrune::RunLoop::kFakeClock};
    kestrune::MessageCapture messages;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static Setup setup;
    setup.messages.Clear();
    if (size < 4)
        return 0;
    VersionedRecord input = SplitVersionedRecord(data, size);
    modeltest::TestEngine t;
    CMemFile file(std::move(input.bytes));
    CArchive ar(&file, CArchive::load);
    try
    {
        const int16_t typeId = ar.ReadValue<int16_t>();
        CInst* c = CreateComponent(t.root, typeId, &t.engine, 0, 0);
        if (!c)
            return 0;
        t.root->m_pContents->AddComponent(c);
        c->LoadBin(ar, input.version);
        t.engine.ResolveWirelessPaths(); // as after a whole schematic: saved paths pair senders
        SaveRecord(c);
    }
    catch (const CArchiveException&)
    {
    }
    return 0;
}
