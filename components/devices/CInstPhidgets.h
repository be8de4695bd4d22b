// CInstPhidgets: the base of the Phidgets components, each driving one device of one class
// through the Phidgets library (Phidget21.h), bound late: nothing calls into it while
// CheckPhidgetsLibrary says it is absent. Input 0 opens the device, input 1 is its address;
// output 0 is the open flag. The device connectors follow from input 2 and output 1. Nothing
// of their own is saved.
//
// The address: empty, any device of the class; "serial"; "serial,server id" (the library's
// network service, no password); "serial,address,port" when the middle field is a dotted
// address, else "serial,server id,password"; "serial,address,port,password". The password is
// kept in the schematic as it stands (in clear) and is never logged or shown.
//
// The library reports on threads of its own: its handlers only call the library and post
// device events; state changes and triggers happen on the window thread. Every handler gets
// the address of the callback cell, an atomic pointer to the component that destruction
// empties before it closes and deletes the handle (the library's delete waits for handlers
// in flight), so a late handler finds the cell empty and returns. A device class's
// destructor calls ShutdownDevice first, before any of its own members go.
#pragma once

#include "components/devices/CSyncInst.h"

#include <atomic>
#include <initializer_list>

struct Phidget21Calls;

class CInstPhidgets : public CSyncInst
{
  public:
    CInstPhidgets(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstPhidgets() override;
    const char* GetRuntimeClassName() const override { return "CInstPhidgets"; }
    void Detach() override;
    void Reattach() override;
    void UnregisterFromSynth() override;
    void ReLinkStreamInputs() override;
    bool TriggersOnInput(int inIndex) override;
    int GetRequiredLibraries() override { return 2; }
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnSyncEvent(SyncEvent* event) override;

    virtual void OpenDevice();
    virtual void CreateHandle() {}
    virtual void InstallHandlers();
    virtual void OnDetach(); // library thread
    virtual void OnAttach(); // library thread
    virtual bool AcceptsDeviceId(int deviceId);

    void Open();
    bool IsOpen() const { return m_open; }
    void* GetHandle() const { return m_handle; }

    // How an address text opens the device.
    struct Address
    {
        enum Kind
        {
            kLocal,
            kRemote,   // by server id
            kRemoteIP, // by address and port
        } kind = kLocal;
        int serial = -1;
        CString where; // server id or address
        int port = 0;
        CString password;
    };
    static Address ParseAddress(const CString& text);
    static bool IsDottedAddress(const CString& field);

    // The component in a handler's cell (its user pointer); null once destruction began.
    static CInstPhidgets* FromCell(void* user);
    // The component of class C in a handler's cell; null when gone. A class installs its
    // handlers with its own cell only, so the cell holds a C (no cast check on each report).
    template <class C> static C* CellOf(void* user) { return static_cast<C*>(FromCell(user)); }
    // A data handler for the library: hands the report's arguments (those after the handle
    // and user pointer) to `Method` of the component in the cell, converted to its parameter
    // types (the library's doubles narrowed to floats); nothing once the cell is empty.
    template <auto Method, class... Args> static int Forward(void*, void* user, Args... args);
    // A data rate as the boards take it: v rounded to a multiple of 8 (halves up), in single
    // precision.
    static int RoundedRate(int v);

  protected:
    // Creates the handle with the device class's create call (CreateHandle).
    void CreateWith(int (*Phidget21Calls::*create)(void**));
    // Empties the callback cell, then closes (when open) and deletes the handle; once only.
    void ShutdownDevice();
    void* Cell() { return &m_cell; }
    static bool AcceptsOneOf(int deviceId, std::initializer_list<int> ids);
    void TriggerOutput(int outIndex, uint32_t stamp);
    // The library's calls while it is present; while also open and in an engine (settings).
    static const Phidget21Calls* Calls();
    const Phidget21Calls* CallsWhileOpen() { return m_open && GetSynth() ? Calls() : nullptr; }
    // The library's calls once there is a handle and while in an engine (settings that go to
    // the library whether or not the device is open).
    const Phidget21Calls* CallsWithHandle() { return m_handle && GetSynth() ? Calls() : nullptr; }
    // On an accepted attach, before the linked settings are replayed.
    virtual void BeforeReplay() {}
    bool IsLinked(int inIndex);

    void* m_handle = nullptr;

  private:
    bool CheckAttachedDevice();

    std::atomic<CInstPhidgets*> m_cell;
    bool m_open = false;
};

namespace phidgets_detail
{
template <class> struct MemberOf;
template <class C, class... A> struct MemberOf<void (C::*)(A...)>
{
    using Class = C;
    template <class... Args> static void Call(C* c, void (C::*m)(A...), Args... args)
    {
        (c->*m)(static_cast<A>(args)...);
    }
};
} // namespace phidgets_detail

template <auto Method, class... Args> int CInstPhidgets::Forward(void*, void* user, Args... args)
{
    using Member = phidgets_detail::MemberOf<decltype(Method)>;
    if (auto* c = CellOf<typename Member::Class>(user))
        Member::Call(c, Method, args...);
    return 0;
}
