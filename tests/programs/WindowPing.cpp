/*
 * Checks that a program has caught up with its X events by sending a _NET_WM_PING client message
 * to its window and waiting for the answer. Each call opens and closes its own xcb connection and
 * selects structure notify on the root window, where the answer arrives. The message carries a
 * per-process counter stamp. An answer counts only when its type, protocol, stamp and window all
 * match.
 */
#include "tests/programs/WindowPing.h"

#include <xcb/xcb.h>

#include <QElapsedTimer>

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// xcb replies, errors and events are malloc'd, so they are released with free.
struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, Free>;

// Returns XCB_ATOM_NONE when the server gives no reply.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    const Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

}  // namespace

bool PingWindow(const QString& window, int timeoutMs) {
    bool ok = false;
    // Base 0 accepts xdotool's decimal ids as well as hexadecimal ones such as "0x1a00003".
    const xcb_window_t target = window.toUInt(&ok, 0);
    if (!ok) return false;
    int screenNumber = 0;
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> owned(
        xcb_connect(nullptr, &screenNumber), xcb_disconnect);
    xcb_connection_t* c = owned.get();
    if (xcb_connection_has_error(c)) return false;
    xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Walks to the screen named by DISPLAY; an out-of-range number ends the call.
    for (int i = 0; i < screenNumber && screen.rem; ++i)
        xcb_screen_next(&screen);
    if (!screen.rem) return false;
    const xcb_window_t root = screen.data->root;
    const xcb_atom_t protocols = Atom(c, "WM_PROTOCOLS");
    const xcb_atom_t ping = Atom(c, "_NET_WM_PING");
    if (protocols == XCB_ATOM_NONE || ping == XCB_ATOM_NONE) return false;

    // The answer goes to the root window, to those who listen there.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    if (Reply<xcb_generic_error_t>(xcb_request_check(
            c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask))))
        return false;

    // A stamp of our own tells our answer from any other.
    static uint32_t sent = 0;
    const uint32_t stamp = 0x5a000000u + ++sent;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = target;
    message.type = protocols;
    message.data.data32[0] = ping;
    message.data.data32[1] = stamp;
    message.data.data32[2] = target;
    // With no event mask, the event is delivered to the client that created the window.
    if (Reply<xcb_generic_error_t>(xcb_request_check(
            c, xcb_send_event_checked(c, 0, target, XCB_EVENT_MASK_NO_EVENT,
                                      reinterpret_cast<const char*>(&message)))))
        return false;

    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        while (const Reply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
            // The high bit marks events sent by another client, as the answer is, so it is masked
            // off before comparing.
            if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) continue;
            const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
            if (answer->type == protocols && answer->data.data32[0] == ping &&
                answer->data.data32[1] == stamp && answer->data.data32[2] == target)
                return true;
        }
        // A broken connection ends the wait at once rather than at the time-out.
        if (xcb_connection_has_error(c)) return false;
        pollfd in{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&in, 1, 100);
    }
    return false;
}
