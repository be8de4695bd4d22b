// The window as owner of the CLIPBOARD selection (see X11Window.h): it answers TARGETS,
// TIMESTAMP and the targets it offers; a value larger than one property change may carry goes
// in increments, as the inter-client conventions describe: the property first holds INCR and a
// size, and each time the requestor deletes it the next piece follows, an empty one last.
//
// Requests come on the window's own connection and are answered by PollEvents, on the thread
// that reads that connection. Errors a requestor's window causes (it went away meanwhile) are
// taken right after each answer, so they never reach a later call of the window.
#include "platform/x11/X11Clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <mutex>

namespace kestrune
{
namespace
{
using x11internal::TakeError;

// A transfer whose requestor stopped deleting the property is dropped after this long.
constexpr auto kTransferTimeout = std::chrono::seconds(30);
// At most this many transfers run at once; the oldest goes first.
constexpr size_t kMaxTransfers = 16;

// The process's own clipboard: the window of ours that owns it and what it offers, so that a
// window of this process reads it without asking the server (the owner's connection is read
// by the loop that would wait for the answer).
struct OurClipboard
{
    std::mutex mutex;
    unsigned long window = 0;
    std::shared_ptr<const ClipboardOwner::Offers> offers;
};
OurClipboard& Ours()
{
    static OurClipboard& ours = *new OurClipboard; // read by windows that outlive static objects
    return ours;
}

void ForgetOurs(unsigned long window)
{
    OurClipboard& ours = Ours();
    std::lock_guard lock(ours.mutex);
    if (ours.window == window)
    {
        ours.window = 0;
        ours.offers.reset();
    }
}
} // namespace

bool ReadOwnClipboard(unsigned long owner, const char* target, std::vector<uint8_t>* bytes)
{
    OurClipboard& ours = Ours();
    std::lock_guard lock(ours.mutex);
    if (!owner || ours.window != owner || !ours.offers)
        return false;
    for (const X11Window::ClipboardData& offer : *ours.offers)
        if (offer.target == target)
        {
            *bytes = offer.bytes;
            return !bytes->empty();
        }
    return false;
}

bool X11Window::OwnClipboard(std::vector<ClipboardData> data)
{
    if (!m_display || !m_window)
        return false;
    if (!m_clipboard)
        m_clipboard = std::make_unique<ClipboardOwner>();
    auto offers = std::make_shared<const ClipboardOwner::Offers>(std::move(data));
    const Atom clipboard = XInternAtom(m_display, "CLIPBOARD", False);
    const Time time = m_lastEventTime ? Time(m_lastEventTime) : CurrentTime;
    XSetSelectionOwner(m_display, clipboard, m_window, time);
    const bool owned = XGetSelectionOwner(m_display, clipboard) == m_window;
    TakeError(m_display);
    m_clipboard->owned = owned;
    m_clipboard->time = owned ? m_lastEventTime : 0;
    m_clipboard->offers = owned ? offers : nullptr;
    OurClipboard& ours = Ours();
    std::lock_guard lock(ours.mutex);
    if (owned)
    {
        ours.window = m_window;
        ours.offers = offers;
    }
    else if (ours.window == m_window)
    {
        ours.window = 0;
        ours.offers.reset();
    }
    return owned;
}

bool X11Window::OwnsClipboard() const
{
    return m_clipboard && m_clipboard->owned;
}

void X11Window::SetClipboardPieceLimit(size_t bytes)
{
    if (!m_clipboard)
        m_clipboard = std::make_unique<ClipboardOwner>();
    m_clipboard->pieceLimit = bytes;
}

size_t X11Window::ClipboardPieceLimit() const
{
    // A property change of the core protocol, less its request's header and some room.
    const size_t server = static_cast<size_t>(XMaxRequestSize(m_display)) * 4 - 256;
    const size_t limit = m_clipboard->pieceLimit;
    return limit ? std::min(limit, server) : server;
}

void X11Window::DropClipboard()
{
    if (!m_clipboard)
        return;
    ForgetOurs(m_window);
    m_clipboard->owned = false;
    m_clipboard->offers.reset();
    m_clipboard->transfers.clear();
}

bool X11Window::HandleClipboardEvent(XEvent* e)
{
    if (!m_clipboard || !m_window)
        return false;
    ClipboardOwner& c = *m_clipboard;
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(c.transfers, [&](const ClipboardOwner::Transfer& t)
                  { return now - t.last > kTransferTimeout; });
    switch (e->type)
    {
    case SelectionRequest:
        if (e->xselectionrequest.owner != m_window)
            return false;
        AnswerClipboardRequest(e);
        return true;
    case SelectionClear:
        if (e->xselectionclear.window != m_window ||
            e->xselectionclear.selection != XInternAtom(m_display, "CLIPBOARD", False))
            return false;
        // Another client took the selection; transfers under way still finish.
        c.owned = false;
        c.offers.reset();
        ForgetOurs(m_window);
        return true;
    case PropertyNotify:
        for (size_t i = 0; i < c.transfers.size(); ++i)
        {
            const ClipboardOwner::Transfer& t = c.transfers[i];
            if (t.requestor != e->xproperty.window || t.property != e->xproperty.atom)
                continue;
            if (e->xproperty.state == PropertyDelete)
                SendNextPiece(i);
            return true;
        }
        return false;
    default:
        return false;
    }
}

void X11Window::AnswerClipboardRequest(XEvent* e)
{
    const XSelectionRequestEvent& r = e->xselectionrequest;
    ClipboardOwner& c = *m_clipboard;
    Display* d = m_display;
    // Requestors of the oldest conventions name no property: the target is the property.
    const Atom property = r.property != None ? r.property : r.target;
    const Atom targets = XInternAtom(d, "TARGETS", False);
    const Atom timestamp = XInternAtom(d, "TIMESTAMP", False);
    // A request from before the ownership began is for an earlier owner.
    const bool current = c.owned && c.offers && r.selection == XInternAtom(d, "CLIPBOARD", False) &&
                         (r.time == CurrentTime || c.time == 0 || r.time >= c.time);
    bool answered = false;
    if (current && r.target == targets)
    {
        std::vector<long> atoms = {long(targets), long(timestamp)};
        for (const ClipboardData& offer : *c.offers)
            atoms.push_back(long(XInternAtom(d, offer.target.c_str(), False)));
        XChangeProperty(d, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()),
                        static_cast<int>(atoms.size()));
        answered = true;
    }
    else if (current && r.target == timestamp && c.time != 0)
    {
        const long time = long(c.time);
        XChangeProperty(d, r.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&time), 1);
        answered = true;
    }
    else if (current)
    {
        for (size_t i = 0; i < c.offers->size() && !answered; ++i)
        {
            const ClipboardData& offer = (*c.offers)[i];
            if (XInternAtom(d, offer.target.c_str(), False) != r.target)
                continue;
            answered = true;
            if (offer.bytes.size() <= ClipboardPieceLimit())
            {
                XChangeProperty(d, r.requestor, property, r.target, 8, PropModeReplace,
                                offer.bytes.data(), static_cast<int>(offer.bytes.size()));
                continue;
            }
            // In increments: the requestor's deletions of the property drive the pieces.
            if (c.transfers.size() >= kMaxTransfers)
                c.transfers.erase(c.transfers.begin());
            XSelectInput(d, r.requestor, PropertyChangeMask);
            const long size = long(offer.bytes.size());
            XChangeProperty(d, r.requestor, property, XInternAtom(d, "INCR", False), 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&size), 1);
            ClipboardOwner::Transfer t;
            t.requestor = r.requestor;
            t.property = property;
            t.type = r.target;
            t.offers = c.offers;
            t.offer = i;
            t.last = std::chrono::steady_clock::now();
            c.transfers.push_back(std::move(t));
        }
    }
    XSelectionEvent notify{};
    notify.type = SelectionNotify;
    notify.display = d;
    notify.requestor = r.requestor;
    notify.selection = r.selection;
    notify.target = r.target;
    notify.property = answered ? property : None;
    notify.time = r.time;
    XSendEvent(d, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&notify));
    XSync(d, False);
    if (TakeError(d) != 0 && answered)
    {
        // The requestor went away meanwhile: nothing is sent to it any more.
        std::erase_if(c.transfers, [&](const ClipboardOwner::Transfer& t)
                      { return t.requestor == r.requestor && t.property == property; });
    }
}

void X11Window::SendNextPiece(size_t index)
{
    ClipboardOwner::Transfer& t = m_clipboard->transfers[index];
    Display* d = m_display;
    if (t.ended)
    {
        // The empty piece was read: the transfer is over.
        const unsigned long requestor = t.requestor;
        m_clipboard->transfers.erase(m_clipboard->transfers.begin() + long(index));
        const bool other = std::any_of(m_clipboard->transfers.begin(), m_clipboard->transfers.end(),
                                       [&](const ClipboardOwner::Transfer& o)
                                       { return o.requestor == requestor; });
        if (!other)
            XSelectInput(d, requestor, NoEventMask);
        XSync(d, False);
        TakeError(d);
        return;
    }
    const std::vector<uint8_t>& bytes = (*t.offers)[t.offer].bytes;
    const size_t piece = std::min(ClipboardPieceLimit(), bytes.size() - t.sent);
    XChangeProperty(d, t.requestor, t.property, t.type, 8, PropModeReplace, bytes.data() + t.sent,
                    static_cast<int>(piece));
    t.sent += piece;
    t.ended = piece == 0;
    t.last = std::chrono::steady_clock::now();
    XSync(d, False);
    if (TakeError(d) != 0)
        m_clipboard->transfers.erase(m_clipboard->transfers.begin() + long(index));
}
} // namespace kestrune
