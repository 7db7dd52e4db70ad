// Drops files on an X11 window the way a file manager does, through the XDND protocol:
// enter, position, drop, then hands over the text/uri-list when the target asks for it.
// Usage: xdnd_drop WINDOW-ID FILE...   (exit 0 once the target reports it has finished)
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

// Shared by main and send(); main opens the connection and sets both windows before the first
// message goes out.
static Display* dpy;
static Window source, target;

// Every message carries the source window in l[0], so the target knows whom to answer; the callers
// fill only l[1] to l[4]. The flush matters for the leave message, since main returns right after
// it without closing the display.
static void send(Atom type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(dpy, target, False, NoEventMask, &e);
    XFlush(dpy);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: xdnd_drop WINDOW-ID FILE...\n");
        return 2;
    }
    dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "xdnd_drop: no display\n");
        return 2;
    }
    // Base 0 accepts both decimal and 0x-prefixed window ids.
    target = Window(std::strtoul(argv[1], nullptr, 0));
    std::string uris;
    for (int i = 2; i < argc; i++) uris += std::string("file://") + argv[i] + "\r\n";

    auto atom = [](const char* name) { return XInternAtom(dpy, name, False); };
    const Atom aware = atom("XdndAware"), enter = atom("XdndEnter"), position = atom("XdndPosition"),
               status = atom("XdndStatus"), drop = atom("XdndDrop"), finished = atom("XdndFinished"),
               leave = atom("XdndLeave"), selection = atom("XdndSelection"), copy = atom("XdndActionCopy"),
               uri_list = atom("text/uri-list");

    // the protocol version the target speaks
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // A window without the property still yields Success, with a count of 0, so both are tested
    // before data is read.
    if (XGetWindowProperty(dpy, target, aware, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) !=
            Success || count == 0) {
        std::fprintf(stderr, "xdnd_drop: window takes no drops\n");
        return 1;
    }
    // Xlib returns format-32 items as longs, whatever the width of long. The lower version wins: a
    // target at 3 gives 3, one at 6 gives 5.
    const long version = std::min<long>(5, long(*reinterpret_cast<unsigned long*>(data)));
    XFree(data);

    source = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    // Ownership comes before the first message because the target fetches the URI list by
    // converting this selection.
    XSetSelectionOwner(dpy, selection, source, CurrentTime);
    int rx = 0, ry = 0;
    Window child;
    XWindowAttributes wa;
    XGetWindowAttributes(dpy, target, &wa);
    // The position message needs root coordinates, so the centre of the target is translated.
    XTranslateCoordinates(dpy, target, DefaultRootWindow(dpy), wa.width / 2, wa.height / 2, &rx, &ry, &child);

    // The version sits in the top byte (5 gives 0x05000000); the clear low bit says that the types
    // are all in the last three slots.
    send(enter, version << 24, long(uri_list), None, None);
    // x goes in the high 16 bits and y in the low: 100,50 becomes 0x640032.
    send(position, 0, (long(rx) << 16) | ry, CurrentTime, long(copy));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // XNextEvent blocks on an empty queue, which would defeat the deadline, hence the polling.
        if (!XPending(dpy)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == ClientMessage && Atom(e.xclient.message_type) == status) {
            // Bit 0 set means the target accepts a drop at this position.
            if (!(e.xclient.data.l[1] & 1)) {
                send(leave, 0, 0, 0, 0);
                std::fprintf(stderr, "xdnd_drop: the window refused the drop\n");
                return 1;
            }
            send(drop, 0, CurrentTime, 0, 0);
        } else if (e.type == SelectionRequest) {
            // the target asks for the data: write it on its window and tell it so
            const XSelectionRequestEvent& r = e.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = r.requestor;
            reply.xselection.selection = r.selection;
            reply.xselection.target = r.target;
            reply.xselection.time = r.time;
            // None tells the requestor that the conversion failed; it stays so for any type but
            // text/uri-list.
            reply.xselection.property = None;
            if (r.target == uri_list) {
                // The data must be on the property before the notify is sent, as the target reads
                // it on that event.
                XChangeProperty(dpy, r.requestor, r.property, uri_list, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(uris.data()), int(uris.size()));
                reply.xselection.property = r.property;
            }
            XSendEvent(dpy, r.requestor, False, NoEventMask, &reply);
            XFlush(dpy);
        } else if (e.type == ClientMessage && Atom(e.xclient.message_type) == finished) {
            XCloseDisplay(dpy);
            return 0;
        }
    }
    std::fprintf(stderr, "xdnd_drop: no answer from the window\n");
    return 1;
}
