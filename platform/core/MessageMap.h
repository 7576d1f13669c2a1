#pragma once
// Message maps: plain tables that bind a window message, a control id with
// its notification, or a command id to a member handler. Each class that
// handles messages has one table; the dialog looks a message up in the most
// derived class's table first, then in its base's.

#include "platform/core/WindowMessages.h"
#include "platform/core/WindowTypes.h"

#include <initializer_list>
#include <vector>

inline WPARAM MAKEWPARAM(unsigned low, unsigned high)
{
    return static_cast<WPARAM>((static_cast<unsigned>(high) << 16) | (static_cast<unsigned>(low) & 0xFFFFu));
}
inline unsigned LOWORD(WPARAM w)
{
    return static_cast<unsigned>(w & 0xFFFFu);
}
inline unsigned HIWORD(WPARAM w)
{
    return static_cast<unsigned>((w >> 16) & 0xFFFFu);
}

// Base of every class with a message map.
class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
};

enum class MessageSource {
    WindowMessage,  // a message such as WM_PAINT
    Control,        // WM_COMMAND from a control: id and notification
    Command,        // WM_COMMAND with notification 0: a menu item (or a button click of that id)
};

// One row as a reader of the table sees it.
struct MessageMapRow {
    MessageSource source;
    UINT message;  // WindowMessage: the message; otherwise WM_COMMAND
    int firstId;   // Control, Command: the id range
    int lastId;
    UINT notification;  // Control: BN_CLICKED, EN_SETFOCUS, EN_CHANGE, CBN_SELENDOK
};

class MessageMapBase {
public:
    virtual ~MessageMapBase() = default;
    // Calls the handler of the first row that matches; false when none does.
    virtual bool Dispatch(CCmdTarget& target, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) const = 0;

protected:
    static bool Matches(const MessageMapRow& row, UINT message, WPARAM wParam)
    {
        if (row.source == MessageSource::WindowMessage) return message == row.message;
        if (message != WM_COMMAND) return false;
        const int id = static_cast<int>(LOWORD(wParam));
        if (id < row.firstId || id > row.lastId) return false;
        const UINT code = HIWORD(wParam);
        return row.source == MessageSource::Command ? code == 0 : code == row.notification;
    }
};

template <class T>
class MessageMap final : public MessageMapBase {
public:
    using Call = LRESULT (*)(T& target, WPARAM wParam, LPARAM lParam);
    struct Entry {
        MessageMapRow row;
        Call call;
    };

    MessageMap(std::initializer_list<Entry> entries) : m_entries(entries) {}

    // Rows for a member that takes no argument and returns nothing.
    template <auto Handler>
    static Entry OnMessage(UINT message)
    {
        return OnMessage<Handler>(message, &Void<Handler>);
    }
    template <auto Handler>
    static Entry OnControl(UINT notification, int id)
    {
        return {{MessageSource::Control, WM_COMMAND, id, id, notification}, &Void<Handler>};
    }
    template <auto Handler>
    static Entry OnCommand(int id)
    {
        return OnCommand<Handler>(id, &Void<Handler>);
    }

    // Rows for a member with arguments or a result: adapter unpacks the
    // message for it and calls it (Handler names that member in the table).
    template <auto Handler>
    static Entry OnMessage(UINT message, Call adapter)
    {
        return {{MessageSource::WindowMessage, message, 0, 0, 0}, adapter};
    }
    template <auto Handler>
    static Entry OnCommand(int id, Call adapter)
    {
        return {{MessageSource::Command, WM_COMMAND, id, id, 0}, adapter};
    }

    // Adapts a member handler that takes no argument.
    template <auto Handler>
    static LRESULT Void(T& target, WPARAM, LPARAM)
    {
        (target.*Handler)();
        return 0;
    }

    bool Dispatch(CCmdTarget& target, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) const override
    {
        for (const Entry& e : m_entries)
            if (Matches(e.row, message, wParam)) {
                result = e.call(static_cast<T&>(target), wParam, lParam);
                return true;
            }
        return false;
    }

private:
    std::vector<Entry> m_entries;
};
