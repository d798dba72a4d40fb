// Accelerator tables: keys and characters turned into MSG_COMMAND.
#include <vector>

#include "platform/ui/ui_internal.h"

// Turns a key or character message into a MSG_COMMAND for the window, taking the first table entry
// that matches; the table holds its own copy of the caller's entries until AcceleratorTableDelete.
struct AcceleratorTable {
    std::vector<AcceleratorEntry> entries;
};

AcceleratorTable* AcceleratorTableCreate(const AcceleratorEntry* entries, int count) {
    if (!entries || count <= 0) return nullptr;
    auto* t = new AcceleratorTable;
    t->entries.assign(entries, entries + count);
    return t;
}
void AcceleratorTableDelete(AcceleratorTable* table) { delete table; }

int AcceleratorTranslate(const AcceleratorTable* table, WindowHandle window, const Message* m) {
    if (!table || !m || !WindowFromHandle(window)) return 0;
    for (const AcceleratorEntry& e : table->entries) {
        bool match = false;
        if (e.flags & ACCEL_KEY) {
            if (m->message == MSG_KEY_DOWN && m->wparam == e.key) {
                int want = ((e.flags & ACCEL_SHIFT) ? KEYMOD_SHIFT : 0) |
                           ((e.flags & ACCEL_CONTROL) ? KEYMOD_CONTROL : 0) |
                           ((e.flags & ACCEL_ALT) ? KEYMOD_ALT : 0);
                // The modifiers must match exactly: Ctrl+Shift+S does not fire a Ctrl+S entry. The
                // mask drops other lparam bits.
                match = (m->lparam & (KEYMOD_SHIFT | KEYMOD_CONTROL | KEYMOD_ALT)) == want;
            }
        } else {
            // Character entries ignore the modifier flags.
            match = m->message == MSG_CHAR && m->wparam == e.key;
        }
        if (match) {
            // Command 5 goes out as 0x10005; higher command bits are cut off.
            MessageSend(window, MSG_COMMAND, (e.command & 0xFFFFu) | (1u << 16), 0);
            return 1;
        }
    }
    return 0;
}
