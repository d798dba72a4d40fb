// Window classes, the window tree, show state, placement, z-order, focus and capture.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "platform/core/message_box.h"
#include "platform/ui/ui_internal.h"

namespace {

// WindowCreate stamps this into a new window and WindowFreeAll zeroes it just before the delete.
// DestroyTree compares it, together with the alive flag, before it starts on a window.
constexpr uint32_t WINDOW_MAGIC = 0x57494E31u;

// The two objects below exist for their addresses alone: cast to handles, they are compared with
// insertAfter in WindowSetPosition and not read as windows. They are not in the live set, so
// WindowFromHandle turns them down like any unknown handle.
struct PositionSentinel {
    int unused;
};
PositionSentinel g_topMost, g_noTopMost;

// Names compare without regard to case, so "Button" and "BUTTON" are one class. The pointer
// returned stays valid while more classes are registered, because the vector holds unique_ptrs and
// moves those, not the classes; windows rely on this for their cls.
WindowClass* FindClass(const char* name) {
    if (!name) return nullptr;
    for (auto& c : Ui().classes)
        if (strcasecmp(c->name.c_str(), name) == 0) return c.get();
    return nullptr;
}

bool IsTopLevel(const Window* w) { return w->parent == nullptr; }

// How far the client area lies inside the outer rectangle on each side. The first frame kind that
// matches wins: sizing, then caption, then thin border. A caption counts when all bits of
// STYLE_CAPTION are set, not just some of them.
Rect ComputeInsets(const Window* w) {
    int frame = 0, top = 0;
    const bool caption = (w->style & STYLE_CAPTION) == STYLE_CAPTION;
    if (w->style & STYLE_SIZING_FRAME)
        frame = FRAME_SIZING;
    else if (caption)
        frame = FRAME_FIXED;
    else if (w->style & STYLE_BORDER)
        frame = FRAME_THIN;
    // Caption and menu bar add to the top alone. The other three sides stay equal, and
    // WindowContentRect depends on that when it uses the left inset for the right side too.
    top = frame + (caption ? CAPTION_HEIGHT : 0) + (w->menuBar ? MENU_BAR_HEIGHT : 0);
    int edge = (w->exStyle & EXSTYLE_CLIENT_EDGE) ? CLIENT_EDGE
               : (w->exStyle & EXSTYLE_STATIC_EDGE) ? STATIC_EDGE : 0;
    return {frame + edge, top + edge, frame + edge, frame + edge};
}

// Brings surface, insets, client rectangle and menu band in line with w->rect, then redraws the
// frame. The caller holds the surface lock, since the pixel store may be replaced here while other
// threads draw.
void SetSurfaceGeometry(Window* w) {
    Surface* s = w->surface.get();
    int width = std::max(0, w->rect.right - w->rect.left);
    int height = std::max(0, w->rect.bottom - w->rect.top);
    if (width != s->width || height != s->height) {
        // The new store starts in the class background, or white without one, and the overlap with
        // the old picture is copied in. Going from 100x50 to 120x40 copies 40 rows of 100 pixels
        // and leaves the 20 new columns on the right in the background colour.
        std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height),
                                     w->cls->background ? BrushGetColor(w->cls->background) : 0xFFFFFFu);
        for (int y = 0; y < std::min(height, s->height); ++y)
            std::copy_n(s->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(s->width),
                        std::min(width, s->width),
                        pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width));
        // Swapped after the copy, and width and height are changed last, because the copy needs
        // the old width as the row stride of the old pixels.
        s->pixels.swap(pixels);
        s->width = width;
        s->height = height;
    }
    // Must come before WindowContentRect below, which works from the stored insets.
    w->insets = ComputeInsets(w);
    // The max keeps a window smaller than its frame from getting a negative client area: with a
    // width of 4 and insets of 5, left is 5 and right is max(5, -1) = 5, an empty rectangle.
    s->client = {w->insets.left, w->insets.top, std::max(w->insets.left, width - w->insets.right),
                 std::max(w->insets.top, height - w->insets.bottom)};
    if (w->menuBar) {
        Rect c = WindowContentRect(w);
        s->menuBand = {c.left, c.top, c.right, c.top + MENU_BAR_HEIGHT};
    }
    DrawNonClient(w);
}

// Follows parent links, not owner links, so an owned top-level window is not part of its owner's
// subtree. A window is in its own subtree, and a null w gives false.
bool InSubtree(const Window* w, const Window* top) {
    for (; w; w = w->parent)
        if (w == top) return true;
    return false;
}

bool UsableTopLevel(const Window* w) {
    return w && w->alive && w->visible && !w->minimized && w->enabled;
}

// The window to activate when the active one goes away: its owner, else the highest one.
Window* NextActive(Window* leaving) {
    if (leaving && UsableTopLevel(leaving->owner)) return leaving->owner;
    // The list runs bottom first, so walking it backwards meets the highest usable window first.
    auto& z = Ui().topLevel;
    for (auto it = z.rbegin(); it != z.rend(); ++it)
        if (*it != leaving && UsableTopLevel(*it)) return *it;
    return nullptr;
}

// Puts w on top of its band (top-most or ordinary) and its owned windows above it.
void RaiseInOrder(Window* w) {
    // Bottom first: the end of the list is the top of the screen. With T top-most, raising A in
    // [A, B, T] takes it out and puts it back before T, giving [B, A, T].
    auto& z = Ui().topLevel;
    auto it = std::find(z.begin(), z.end(), w);
    if (it == z.end()) return;
    z.erase(it);
    auto pos = z.end();
    if (!w->topmost)
        pos = std::find_if(z.begin(), z.end(), [](Window* o) { return o->topmost; });
    z.insert(pos, w);
    // Gathered before any is raised, because each recursive call erases from and inserts into the
    // list being walked. They are raised from the lowest up, which keeps their order among
    // themselves. Owned windows in the other band stay where they are.
    std::vector<Window*> owned;
    for (Window* o : z)
        if (o->owner == w && o->topmost == w->topmost) owned.push_back(o);
    for (Window* o : owned) RaiseInOrder(o);
}

// Tells the backend the stacking from w upwards, so that a screen without a window
// manager keeps top-most windows above.
void Restack(Window* from) {
    auto& z = Ui().topLevel;
    auto it = std::find(z.begin(), z.end(), from);
    if (it == z.end()) return;
    // Going upwards matters: each raise puts a window above those raised before it, so the backend
    // ends with the same order as the list.
    for (; it != z.end(); ++it)
        if ((*it)->visible && !(*it)->minimized) Ui().backend->windowRaise(*it);
}

// The list is reordered first because Restack reads the new order from it. All top-level windows
// are marked dirty, not just w.
void Raise(Window* w) {
    RaiseInOrder(w);
    Restack(w);
    for (Window* o : Ui().topLevel) o->dirty = true;
}

// Lets the window's procedure edit the limits in place and holds the size to the answer. The
// procedure may destroy the window; then width and height are left as they were, and the alive
// flag tells the caller.
void SendSizeLimits(Window* w, int* width, int* height) {
    SizeLimits limits{{1, 1}, {32767, 32767}};
    MessageSend(w, MSG_SIZE_LIMITS, 0, reinterpret_cast<intptr_t>(&limits));
    if (!w->alive) return;
    // std::clamp needs low <= high, so a maximum below the minimum is lifted to it: with a minimum
    // of 200 and a maximum of 100, both become 200 and a width of 150 comes out as 200.
    limits.maxTrackSize.x = std::max(limits.minTrackSize.x, limits.maxTrackSize.x);
    limits.maxTrackSize.y = std::max(limits.minTrackSize.y, limits.maxTrackSize.y);
    w->limits = limits;
    *width = std::clamp(*width, limits.minTrackSize.x, limits.maxTrackSize.x);
    *height = std::clamp(*height, limits.minTrackSize.y, limits.maxTrackSize.y);
}

// Takes capture, focus and activation away from a window that is being hidden, minimised or
// destroyed, and from its descendants. The callers have already cleared visible or set minimized,
// so the window does not pass as a candidate for what it gives up.
void LeaveSubtree(Window* w) {
    UiState& ui = Ui();
    if (ui.capture && InSubtree(ui.capture, w)) WindowReleaseCapture();
    if (ui.focus && InSubtree(ui.focus, w)) {
        // When a child goes, its top-level window takes the focus. When the top-level window
        // itself goes, or is hidden, nobody has it until another window is activated.
        if (IsTopLevel(w) || !w->root->visible)
            WindowSetFocus(nullptr);
        else
            WindowSetFocus(w->root);
    }
    if (IsTopLevel(w) && ui.active == w) {
        Window* next = NextActive(w);
        if (next)
            WindowActivate(next);
        else {
            // Cleared before the message, so that a procedure asking for the active window while
            // it handles this gets null. In the other branch WindowActivate sends the deactivation
            // itself.
            ui.active = nullptr;
            MessageSend(w, MSG_ACTIVATE, 0, 0);
        }
    }
}

void DestroyTree(Window* w);

// Takes the window out of the tree and out of the shared state but does not free it. It waits in
// the graveyard, because callers further up the stack may still hold the pointer and test its
// alive flag.
void Unlink(Window* w) {
    UiState& ui = Ui();
    if (w->parent) {
        auto& c = w->parent->children;
        c.erase(std::remove(c.begin(), c.end(), w), c.end());
        w->root->dirty = true;
    } else {
        ui.topLevel.erase(std::remove(ui.topLevel.begin(), ui.topLevel.end(), w), ui.topLevel.end());
        // Composition lets go of the window first, while the backend's side of it still exists.
        ComposeWindowGone(w);
        ui.backend->windowDestroy(w);
        for (Window* o : ui.topLevel) o->dirty = true;
    }
    // hover and lastFocus are plain pointers that would outlive the window. Capture, focus and
    // active were dealt with earlier by LeaveSubtree.
    if (ui.hover == w) ui.hover = nullptr;
    for (Window* t : ui.topLevel)
        if (t->lastFocus && InSubtree(t->lastFocus, w)) t->lastFocus = nullptr;
    {
        // The surface is shared and may outlive the window, for instance in the layers of the
        // presenting thread. Clearing owner under the lock keeps a later draw from following it to
        // a freed window.
        std::lock_guard<std::mutex> lock(SurfaceLock());
        w->surface->owner = nullptr;
    }
    w->alive = false;
    // WindowClassUnregister refuses a class while this count is above zero, so a live window's cls
    // stays valid.
    w->cls->windowCount--;
    ui.graveyard.push_back(w);
}

// Destroys from the leaves up: owned windows, then children, then w, so children get their destroy
// message before their parent. The callers raise dispatchDepth around it, which keeps windows
// destroyed on the way readable until the whole walk is done.
void DestroyTree(Window* w) {
    if (!w->alive || w->magic != WINDOW_MAGIC) return;
    UiState& ui = Ui();
    // A copy, because Unlink removes each destroyed window from topLevel. The children are copied
    // below for the same reason. An entry that a procedure destroyed in the meantime is dropped by
    // the alive test at the top.
    std::vector<Window*> owned;
    for (Window* o : ui.topLevel)
        if (o->owner == w) owned.push_back(o);
    for (Window* o : owned) DestroyTree(o);
    std::vector<Window*> children = w->children;
    for (Window* c : children) DestroyTree(c);
    if (!w->alive) return;
    TimersOfWindowKilled(w);
    // Cleared before LeaveSubtree, so that neither focus nor activation comes back to this window.
    w->visible = false;
    LeaveSubtree(w);
    // The window is still alive and linked here, so its procedure can use the handle for text,
    // user data and the like. Its children and owned windows were destroyed before.
    MessageSend(w, MSG_DESTROY, 0, 0);
    // The procedure may have destroyed it already.
    if (w->alive) Unlink(w);
}

}  // namespace

// To be called with dispatchDepth at zero, when no destroy or dispatch on the stack can still hold
// one of these pointers. Each leaves the live set before its memory goes, so WindowFromHandle does
// not look into freed memory.
void WindowFreeAll() {
    UiState& ui = Ui();
    for (Window* w : ui.graveyard) {
        ui.live.erase(w);
        if (w->ownContext) DrawContextFree(w->ownContext);
        w->magic = 0;
        delete w;
    }
    ui.graveyard.clear();
}

Window* WindowFromHandle(WindowHandle window) {
    // Handles of freed windows may still be passed in: look them up before touching them.
    if (!window || !Ui().live.count(window) || !window->alive) return nullptr;
    // Both tests above are needed: a window in the graveyard is still in the live set with alive
    // false, while a freed one is not in the set at all.
    return window;
}

// Works back from the insets: without the edge, and at the top without the menu bar, what remains
// is the frame and caption. The result therefore takes in the menu band, the client edge and the
// client area.
Rect WindowContentRect(const Window* w) {
    int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    int frame = w->insets.left, bottom = w->insets.bottom;
    int edge = (w->exStyle & EXSTYLE_CLIENT_EDGE) ? CLIENT_EDGE
               : (w->exStyle & EXSTYLE_STATIC_EDGE) ? STATIC_EDGE : 0;
    frame -= edge;
    bottom -= edge;
    int top = w->insets.top - edge - (w->menuBar ? MENU_BAR_HEIGHT : 0);
    return {frame, top, std::max(frame, width - frame), std::max(top, height - bottom)};
}

// A child's rect is relative to its parent's client area, so the origins add up along the parents.
// A parent at (100, 50) with insets (4, 24) has its client at (104, 74); a child at (10, 20)
// without insets then starts at (114, 94).
Point WindowClientOrigin(const Window* w) {
    Point p{w->rect.left + w->insets.left, w->rect.top + w->insets.top};
    if (w->parent) {
        Point q = WindowClientOrigin(w->parent);
        p.x += q.x;
        p.y += q.y;
    }
    return p;
}

// Stricter than WindowIsVisible: a minimised window on the way up also makes the answer false.
// Owners are not considered.
bool WindowEffectivelyVisible(const Window* w) {
    for (; w; w = w->parent)
        if (!w->visible || w->minimized) return false;
    return true;
}

// Non-client parts in the surface: a plain band for frames, caption and menu bar; sunken
// edges for children.
void DrawNonClient(Window* w) {
    Surface* s = w->surface.get();
    Rect all{0, 0, s->width, s->height};
    const Color face = Rgb(192, 192, 192);
    int edge = (w->exStyle & EXSTYLE_CLIENT_EDGE) ? CLIENT_EDGE
               : (w->exStyle & EXSTYLE_STATIC_EDGE) ? STATIC_EDGE : 0;
    // The area inside frame, caption and menu bar. It still contains the sunken edge, which is
    // drawn within it further down.
    Rect in{w->insets.left - edge, w->insets.top - edge, s->width - w->insets.right + edge,
            s->height - w->insets.bottom + edge};
    // Top and bottom bands run the full width, and the side bands fill just the height between
    // them. The client area is not touched, so this can run over a picture that was already drawn.
    SurfaceFillRect(s, all, 0, 0, s->width, in.top, face);
    SurfaceFillRect(s, all, 0, in.bottom, s->width, s->height, face);
    SurfaceFillRect(s, all, 0, in.top, in.left, in.bottom, face);
    SurfaceFillRect(s, all, in.right, in.top, s->width, in.bottom, face);
    if (!w->parent && in.left > 0) {
        // A dark outline, so that saved pictures show where the frame is.
        const Color dark = Rgb(64, 64, 64);
        SurfaceFillRect(s, all, 0, 0, s->width, 1, dark);
        SurfaceFillRect(s, all, 0, s->height - 1, s->width, s->height, dark);
        SurfaceFillRect(s, all, 0, 0, 1, s->height, dark);
        SurfaceFillRect(s, all, s->width - 1, 0, s->width, s->height, dark);
    } else if (w->parent && (w->style & STYLE_BORDER) && in.left > 0) {
        SurfaceFillRect(s, all, 0, 0, s->width, 1, 0);
        SurfaceFillRect(s, all, 0, s->height - 1, s->width, s->height, 0);
        SurfaceFillRect(s, all, 0, 0, 1, s->height, 0);
        SurfaceFillRect(s, all, s->width - 1, 0, s->width, s->height, 0);
    }
    if (edge > 0) {
        // Dark above and left, light below and right makes the area look sunken. The light lines
        // come second and so take the two corners they share with the dark ones, top right and
        // bottom left.
        const Color shadow = Rgb(128, 128, 128), light = Rgb(255, 255, 255);
        SurfaceFillRect(s, all, in.left, in.top, in.right, in.top + 1, shadow);
        SurfaceFillRect(s, all, in.left, in.top, in.left + 1, in.bottom, shadow);
        SurfaceFillRect(s, all, in.left, in.bottom - 1, in.right, in.bottom, light);
        SurfaceFillRect(s, all, in.right - 1, in.top, in.right, in.bottom, light);
        // The wider edge gets a second ring one pixel further in: black above and left, face
        // colour below and right.
        if (edge == CLIENT_EDGE) {
            SurfaceFillRect(s, all, in.left + 1, in.top + 1, in.right - 1, in.top + 2, 0);
            SurfaceFillRect(s, all, in.left + 1, in.top + 1, in.left + 2, in.bottom - 1, 0);
            SurfaceFillRect(s, all, in.left + 1, in.bottom - 2, in.right - 1, in.bottom - 1, face);
            SurfaceFillRect(s, all, in.right - 2, in.top + 1, in.right - 1, in.bottom - 1, face);
        }
    }
    SurfaceTouched(s);
}

// ---- Classes -----------------------------------------------------------------------------
unsigned WindowClassRegister(const WindowClassInfo* info) {
    UiEnsure();
    if (!info || !info->procedure || !info->name || !*info->name) return 0;
    // Negative sizes are refused because they are converted to size_t below, where -1 would become
    // a huge allocation.
    if (info->classExtraBytes < 0 || info->classExtraBytes > 1024 || info->windowExtraBytes < 0 ||
        info->windowExtraBytes > 1024)
        return 0;
    // A name already taken, in any mix of upper and lower case, is refused rather than replaced;
    // WindowClassReplace is the way to do that.
    if (FindClass(info->name)) return 0;
    auto c = std::make_unique<WindowClass>();
    // Numbering starts at 1, which leaves 0 free to mean failure.
    c->atom = Ui().nextAtom++;
    c->name = info->name;
    c->style = info->style;
    c->procedure = info->procedure;
    c->windowExtraBytes = info->windowExtraBytes;
    c->classExtra.assign(static_cast<size_t>(info->classExtraBytes), 0);
    c->background = info->background;
    // An icon of unfit size is left out and the class is registered all the same. The pixels are
    // not copied, so they must stay in place as long as the class does.
    if (info->icon && info->iconWidth > 0 && info->iconHeight > 0 && info->iconWidth <= 256 &&
        info->iconHeight <= 256) {
        c->icon = info->icon;
        c->iconWidth = info->iconWidth;
        c->iconHeight = info->iconHeight;
    }
    // Kept aside because c is empty after the move on the next line.
    unsigned atom = c->atom;
    Ui().classes.push_back(std::move(c));
    return atom;
}

int WindowClassUnregister(const char* name) {
    auto& classes = Ui().classes;
    for (auto it = classes.begin(); it != classes.end(); ++it) {
        // A null name is compared as an empty one, which registration does not accept, so nothing
        // matches and the result is 0.
        if (strcasecmp((*it)->name.c_str(), name ? name : "") == 0) {
            if ((*it)->windowCount > 0) return 0;
            classes.erase(it);
            return 1;
        }
    }
    return 0;
}

// If windows of the old class are still alive, it cannot be unregistered; the registration then
// meets the taken name, returns 0, and the message box appears.
unsigned WindowClassReplace(const WindowClassInfo* info, const char* caption) {
    if (info) WindowClassUnregister(info->name);
    const unsigned atom = WindowClassRegister(info);
    if (atom == 0) MessageBoxShow(nullptr, "Failed To Register Class", caption, MB_OK_ONLY);
    return atom;
}

// ---- Creation and destruction ------------------------------------------------------------
// Places and sizes are held to +-WINDOW_COORDINATE_LIMIT, so every sum of an edge, an inset
// and an offset stays inside 32 bits wherever a window is asked to go.
static int32_t HeldCoordinate(int32_t v) {
    return std::clamp(v, -WINDOW_COORDINATE_LIMIT, WINDOW_COORDINATE_LIMIT);
}

// All refusals come before the allocation, so they leave nothing behind. Afterwards the window is
// linked and given its size and surface, then the backend learns of it, then the procedure gets
// MSG_CREATE, and at the end it is shown.
WindowHandle WindowCreate(uint32_t exStyle, const char* className, const char* text,
                          uint32_t style, int x, int y, int width, int height,
                          WindowHandle parent, intptr_t id, InstanceHandle instance,
                          void* createParam) {
    UiEnsure();
    UiState& ui = Ui();
    WindowClass* cls = FindClass(className);
    if (!cls) return nullptr;
    Window* p = parent ? WindowFromHandle(parent) : nullptr;
    // A parent handle that is no longer valid fails the call instead of quietly producing a window
    // without an owner.
    if (parent && !p) return nullptr;
    // STYLE_POPUP outweighs STYLE_CHILD: with both set the window is top-level, and the given
    // parent serves to find its owner.
    const bool child = (style & STYLE_CHILD) && !(style & STYLE_POPUP);
    if (child && !p) return nullptr;

    auto* w = new Window;
    // Entered before any message is sent, because the procedure will pass this handle back into
    // functions that look it up here.
    ui.live.insert(w);
    w->magic = WINDOW_MAGIC;
    w->alive = true;
    w->cls = cls;
    w->text = text ? text : "";
    // The visible bit is held back until WindowShow sets it at the end, so the style does not
    // claim visibility while MSG_CREATE is handled.
    w->style = style & ~STYLE_VISIBLE;
    w->exStyle = exStyle;
    w->enabled = !(style & STYLE_DISABLED);
    w->topmost = (exStyle & EXSTYLE_TOPMOST) != 0;
    if (child) {
        w->parent = p;
        w->root = p->root;
        w->id = id;
    } else {
        // Owners are top-level windows: if a child is passed as parent, its root becomes the
        // owner.
        w->owner = p ? p->root : nullptr;
        w->root = w;
        w->id = id;
        // For a top-level window a nonzero id means that it has a menu bar, which adds to its top
        // inset.
        w->menuBar = id != 0;
    }
    x = HeldCoordinate(x);
    y = HeldCoordinate(y);
    width = std::clamp(width, 0, WINDOW_COORDINATE_LIMIT);
    height = std::clamp(height, 0, WINDOW_COORDINATE_LIMIT);
    w->rect = {x, y, x + width, y + height};
    // The spare sizeof(void*) lets a pointer start in the last declared 32-bit slot. With 8 bytes
    // declared and 8-byte pointers, one at offset 4 covers bytes 4 to 11 of the 16 stored.
    w->extra.assign(static_cast<size_t>(cls->windowExtraBytes) + sizeof(void*), 0);
    w->surface = std::make_shared<Surface>();
    w->surface->owner = w;
    cls->windowCount++;
    w->invalid = true;
    w->erase = true;
    if (child) {
        // Children are kept top first, so a new child starts beneath its siblings.
        p->children.push_back(w);
    } else {
        // RaiseInOrder rather than Raise: it puts the window into its band of the list without
        // calling the backend, which has not created its side yet.
        ui.topLevel.push_back(w);
        RaiseInOrder(w);
    }
    if (!child) {
        // Limited in copies, so that the CreateInfo below still reports the size that was asked
        // for.
        int cw = width, ch = height;
        SendSizeLimits(w, &cw, &ch);
        w->rect.right = x + std::clamp(cw, 0, WINDOW_COORDINATE_LIMIT);
        w->rect.bottom = y + std::clamp(ch, 0, WINDOW_COORDINATE_LIMIT);
    }
    {
        std::lock_guard<std::mutex> lock(SurfaceLock());
        SetSurfaceGeometry(w);
    }
    w->restored = w->rect;
    if (cls->style & CLASS_OWN_CONTEXT) w->ownContext = DrawContextCreateOwn(w);
    // Comes after the size limits and the surface, so the backend sees the final rectangle.
    if (!child) ui.backend->windowCreate(w);

    CreateInfo info{createParam, instance, id, child ? p : nullptr, child ? nullptr : w->owner,
                    x, y, width, height, style, exStyle, w->text.c_str(), cls->name.c_str()};
    intptr_t result = MessageSend(w, MSG_CREATE, 0, reinterpret_cast<intptr_t>(&info));
    // The procedure may have destroyed its own window while handling the message.
    if (!w->alive) return nullptr;
    if (result == -1) {
        // Refused: what it created goes as usual; the window itself gets no destroy message.
        ui.dispatchDepth++;
        std::vector<Window*> owned;
        for (Window* o : ui.topLevel)
            if (o->owner == w) owned.push_back(o);
        for (Window* o : owned) DestroyTree(o);
        std::vector<Window*> children = w->children;
        for (Window* c : children) DestroyTree(c);
            TimersOfWindowKilled(w);
        LeaveSubtree(w);
        if (w->alive) Unlink(w);
        if (--ui.dispatchDepth == 0) WindowFreeAll();
        return nullptr;
    }
    // Shown first and minimised second, so a window with both styles goes through WindowShow twice
    // and remembers its normal rectangle.
    if (style & STYLE_VISIBLE) WindowShow(w, SHOW_NORMAL);
    if (style & STYLE_MINIMIZE) WindowShow(w, SHOW_MINIMIZE);
    return w;
}

int WindowDestroy(WindowHandle window) {
    Window* w = WindowFromHandle(window);
    if (!w) return 0;
    // Nothing is freed until the outermost destroy or dispatch returns.
    Ui().dispatchDepth++;
    DestroyTree(w);
    // A destroy called from inside another one takes the depth from 1 to 2 and back to 1, so
    // nothing is freed until the outer call ends. The handle is already refused by then.
    if (--Ui().dispatchDepth == 0) WindowFreeAll();
    return 1;
}

int WindowIsAlive(WindowHandle window) { return WindowFromHandle(window) ? 1 : 0; }

// ---- Show state --------------------------------------------------------------------------
int WindowShow(WindowHandle window, int command) {
    Window* w = WindowFromHandle(window);
    if (!w) return 0;
    // The state before the change decides below which messages and backend calls are due. The
    // return value is the earlier visibility, not success.
    const bool wasVisible = w->visible;
    const bool wasMinimized = w->minimized;
    bool activate = false;
    bool restoring = false;
    const bool top = IsTopLevel(w);
    switch (command) {
    case SHOW_HIDE:
        w->visible = false;
        break;
    // These four restore a minimised window, which SHOW_SHOW and SHOW_NA do not. SHOW_MAXIMIZED
    // has no size of its own here and acts like SHOW_NORMAL.
    case SHOW_NORMAL:
    case SHOW_RESTORE:
    case SHOW_MAXIMIZED:
    case SHOW_NO_ACTIVATE:
        w->visible = true;
        if (w->minimized) {
            // Has to be cleared before the WindowMove below, which for a minimised window would
            // just store the rectangle and return.
            w->minimized = false;
            restoring = true;
        }
        activate = command != SHOW_NO_ACTIVATE;
        break;
    case SHOW_SHOW:
        w->visible = true;
        activate = true;
        break;
    case SHOW_NA:
        w->visible = true;
        break;
    case SHOW_MINIMIZED:
    case SHOW_MINIMIZE:
    case SHOW_MIN_NO_ACTIVE:
        w->visible = true;
        // A child is not minimised, just made visible. A window already minimised keeps its
        // remembered rectangle instead of having it overwritten.
        if (top && !w->minimized) {
            w->restored = w->rect;
            w->minimized = true;
        }
        break;
    default:
        return wasVisible ? 1 : 0;
    }
    if (restoring) {
        // A rectangle set while minimised takes effect now, with its surface and messages.
        const Rect r = w->restored;
        if (r.left != w->rect.left || r.top != w->rect.top || r.right != w->rect.right || r.bottom != w->rect.bottom)
            WindowMove(w, r.left, r.top, r.right - r.left, r.bottom - r.top);
        if (!w->alive) return wasVisible ? 1 : 0;
    }
    if (w->visible)
        w->style |= STYLE_VISIBLE;
    else
        w->style &= ~STYLE_VISIBLE;
    if (w->visible != wasVisible) MessageSend(w, MSG_SHOW, w->visible ? 1 : 0, 0);
    if (!w->alive) return wasVisible ? 1 : 0;
    // Minimising and restoring count as well as appearing: the whole window is to be erased and
    // painted anew.
    if (w->visible && (!wasVisible || wasMinimized != w->minimized)) {
        w->invalid = true;
        w->erase = true;
    }
    w->root->dirty = true;
    if (top && (w->visible != wasVisible || w->minimized != wasMinimized)) {
        Ui().backend->windowShow(w);
        // A window mapped again lands on top of the screen's stack: restore ours.
        if (w->visible && !Ui().topLevel.empty()) Restack(Ui().topLevel.front());
        for (Window* o : Ui().topLevel) o->dirty = true;
    }
    // Done after the backend call and before any activation, so a window that disappears hands
    // focus and activation on to another.
    if (!w->visible || w->minimized) LeaveSubtree(w);
    if (activate && top && w->enabled) WindowActivate(w);
    return wasVisible ? 1 : 0;
}

// A minimised window still counts as visible here, provided it and its ancestors are shown.
int WindowIsVisible(WindowHandle window) {
    Window* w = WindowFromHandle(window);
    if (!w) return 0;
    for (; w; w = w->parent)
        if (!w->visible) return 0;
    return 1;
}
int WindowIsMinimized(WindowHandle window) {
    Window* w = WindowFromHandle(window);
    return w && w->minimized ? 1 : 0;
}
int WindowEnable(WindowHandle window, int enable) {
    Window* w = WindowFromHandle(window);
    if (!w) return 0;
    // The result tells whether the window was disabled before the call, not whether the call
    // worked.
    bool was = !w->enabled;
    if (w->enabled == (enable != 0)) return was;
    w->enabled = enable != 0;
    if (w->enabled)
        w->style &= ~STYLE_DISABLED;
    else
        w->style |= STYLE_DISABLED;
    // A disabled window gives up capture and focus, also when a descendant holds them, but stays
    // the active window if it was.
    if (!w->enabled) {
        UiState& ui = Ui();
        if (ui.capture && InSubtree(ui.capture, w)) WindowReleaseCapture();
        if (ui.focus && InSubtree(ui.focus, w)) WindowSetFocus(nullptr);
    }
    MessageSend(w, MSG_ENABLE, w->enabled ? 1 : 0, 0);
    return was;
}
int WindowIsEnabled(WindowHandle window) {
    Window* w = WindowFromHandle(window);
    return w && w->enabled ? 1 : 0;
}

// ---- Geometry ----------------------------------------------------------------------------
int WindowGetRect(WindowHandle window, Rect* rect) {
    Window* w = WindowFromHandle(window);
    if (!w || !rect) return 0;
    *rect = w->rect;
    // A child's rect is stored relative to its parent's client area and is turned into screen
    // coordinates here; a top-level one already is in them.
    if (w->parent) {
        Point o = WindowClientOrigin(w->parent);
        rect->left += o.x;
        rect->right += o.x;
        rect->top += o.y;
        rect->bottom += o.y;
    }
    return 1;
}
int WindowGetClientRect(WindowHandle window, Rect* rect) {
    Window* w = WindowFromHandle(window);
    if (!w || !rect) return 0;
    const Rect& c = w->surface->client;
    *rect = {0, 0, c.right - c.left, c.bottom - c.top};
    return 1;
}
int WindowClientToScreen(WindowHandle window, Point* point) {
    Window* w = WindowFromHandle(window);
    if (!w || !point) return 0;
    Point o = WindowClientOrigin(w);
    point->x += o.x;
    point->y += o.y;
    return 1;
}
int WindowScreenToClient(WindowHandle window, Point* point) {
    Window* w = WindowFromHandle(window);
    if (!w || !point) return 0;
    Point o = WindowClientOrigin(w);
    point->x -= o.x;
    point->y -= o.y;
    return 1;
}

// Settles the size first, then the surface, the backend and the dirty marks, and sends MSG_MOVE
// and MSG_SIZE last, so that the procedure finds the new geometry in place.
int WindowMove(WindowHandle window, int x, int y, int width, int height) {
    Window* w = WindowFromHandle(window);
    if (!w) return 0;
    x = HeldCoordinate(x);
    y = HeldCoordinate(y);
    width = std::clamp(width, 0, WINDOW_COORDINATE_LIMIT);
    height = std::clamp(height, 0, WINDOW_COORDINATE_LIMIT);
    if (!w->parent) {
        SendSizeLimits(w, &width, &height);
        if (!w->alive) return 0;
        // Held to the limit once more, because the procedure's own limits may lie beyond it.
        width = std::clamp(width, 0, WINDOW_COORDINATE_LIMIT);
        height = std::clamp(height, 0, WINDOW_COORDINATE_LIMIT);
    }
    // Read after the size limits were asked for: the procedure may have moved the window in
    // answering.
    Rect old = w->rect;
    Rect now{x, y, x + width, y + height};
    // A minimised window changes nothing but the rectangle it will return to. Surface and messages
    // follow when WindowShow restores it.
    if (w->minimized) {
        w->restored = now;
        return 1;
    }
    w->rect = now;
    w->restored = now;
    const bool moved = old.left != now.left || old.top != now.top;
    const bool sized = (old.right - old.left) != width || (old.bottom - old.top) != height;
    if (sized) {
        // The lock ends with this block, before any message goes out. Held longer, it would block
        // a procedure that draws, since the mutex cannot be taken twice by one thread.
        std::lock_guard<std::mutex> lock(SurfaceLock());
        SetSurfaceGeometry(w);
    }
    if (!w->parent && (moved || sized)) Ui().backend->windowMove(w);
    w->root->dirty = true;
    if (!w->parent)
        for (Window* o : Ui().topLevel) o->dirty = true;
    if (moved) {
        // The client area's top-left: in screen coordinates for a top-level window, in the
        // parent's client coordinates for a child.
        Point o{now.left + w->insets.left, now.top + w->insets.top};
        MessageSend(w, MSG_MOVE, 0, PackPoint(o.x, o.y));
    }
    if (sized && w->alive) {
        Rect c{0, 0, 0, 0};
        // Asked for again rather than worked out from width and height, because the MSG_MOVE
        // handler may have resized the window.
        WindowGetClientRect(w, &c);
        MessageSend(w, MSG_SIZE, 0, PackPoint(c.right, c.bottom));
        w->invalid = true;
        w->erase = true;
    }
    return 1;
}

WindowHandle PositionTopMost() { return reinterpret_cast<WindowHandle>(&g_topMost); }
WindowHandle PositionNoTopMost() { return reinterpret_cast<WindowHandle>(&g_noTopMost); }

int WindowSetPosition(WindowHandle window, WindowHandle insertAfter, int x, int y, int width,
                      int height, unsigned flags) {
    Window* w = WindowFromHandle(window);
    if (!w) return 0;
    if (!(flags & POSITION_NO_MOVE) || !(flags & POSITION_NO_SIZE)) {
        // The part not being changed is filled with the present value, so WindowMove can take a
        // full rectangle either way.
        int nx = w->rect.left, ny = w->rect.top;
        int nw = w->rect.right - w->rect.left, nh = w->rect.bottom - w->rect.top;
        if (!(flags & POSITION_NO_MOVE)) { nx = x; ny = y; }
        if (!(flags & POSITION_NO_SIZE)) { nw = width; nh = height; }
        WindowMove(w, nx, ny, nw, nh);
        if (!w->alive) return 0;
    }
    if (!(flags & POSITION_NO_ZORDER)) {
        // insertAfter plays no part for a child: it goes to the front of its siblings.
        if (w->parent) {
            auto& c = w->parent->children;
            c.erase(std::remove(c.begin(), c.end(), w), c.end());
            c.insert(c.begin(), w);
            w->root->dirty = true;
        } else {
            // Just the two special handles change the band. With any other value the window is
            // raised within the band it is in, not placed behind insertAfter. The flag is set
            // before Raise because the ordering reads it.
            bool was = w->topmost;
            if (insertAfter == PositionTopMost()) {
                w->topmost = true;
                w->exStyle |= EXSTYLE_TOPMOST;
            } else if (insertAfter == PositionNoTopMost()) {
                w->topmost = false;
                w->exStyle &= ~EXSTYLE_TOPMOST;
            }
            if (was != w->topmost) Ui().backend->windowTopMost(w);
            Raise(w);
        }
    }
    // Without POSITION_NO_ACTIVATE even a plain move or resize activates a visible top-level
    // window.
    if (flags & POSITION_HIDE) WindowShow(w, SHOW_HIDE);
    if (flags & POSITION_SHOW) WindowShow(w, (flags & POSITION_NO_ACTIVATE) ? SHOW_NA : SHOW_SHOW);
    else if (!(flags & POSITION_NO_ACTIVATE) && !w->parent && w->visible && !w->minimized &&
             Ui().active != w)
        WindowActivate(w);
    return 1;
}

int WindowIsTopMost(WindowHandle window) {
    Window* w = WindowFromHandle(window);
    return w && w->topmost ? 1 : 0;
}

int WindowGetPlacement(WindowHandle window, WindowPlacement* placement) {
    Window* w = WindowFromHandle(window);
    if (!w || !placement) return 0;
    placement->length = sizeof(WindowPlacement);
    placement->flags = 0;
    placement->showState = w->minimized ? SHOW_MINIMIZED : SHOW_NORMAL;
    placement->minPosition = {-1, -1};
    placement->maxPosition = {-1, -1};
    // While minimised, the rectangle to return to is reported. A child's is relative to its
    // parent, unlike the one from WindowGetRect.
    placement->normalRect = w->minimized ? w->restored : w->rect;
    return 1;
}

int WindowSetPlacement(WindowHandle window, const WindowPlacement* placement) {
    Window* w = WindowFromHandle(window);
    // The caller has to fill in length; any other value is refused before the structure is used.
    if (!w || !placement || placement->length != sizeof(WindowPlacement)) return 0;
    const Rect& r = placement->normalRect;
    // Minimised, the move only keeps the rectangle (held to the size limits) for the restore.
    WindowMove(w, r.left, r.top, r.right - r.left, r.bottom - r.top);
    if (!w->alive) return 0;
    switch (placement->showState) {
    case SHOW_HIDE: WindowShow(w, SHOW_HIDE); break;
    case SHOW_MINIMIZED: case SHOW_MINIMIZE: case SHOW_MIN_NO_ACTIVE:
        WindowShow(w, SHOW_MINIMIZE); break;
    // SHOW_NA becomes SHOW_NO_ACTIVATE here, so it also brings back a minimised window, which
    // SHOW_NA passed straight to WindowShow would not do.
    case SHOW_NO_ACTIVATE: case SHOW_NA: WindowShow(w, SHOW_NO_ACTIVATE); break;
    default: WindowShow(w, SHOW_RESTORE); break;
    }
    return 1;
}

int ScreenGetSize(int* width, int* height) {
    UiEnsure();
    int w = 0, h = 0;
    // On failure the caller's variables are left untouched. Either pointer may be null if just one
    // size is wanted.
    if (!Ui().backend->screenSize(&w, &h) || w <= 0 || h <= 0) return 0;
    if (width) *width = w;
    if (height) *height = h;
    return 1;
}

int WindowInvalidate(WindowHandle window, const Rect*, int erase) {
    Window* w = WindowFromHandle(window);
    if (!w) return 0;
    // The rectangle is ignored: the whole window becomes invalid. A call without erase does not
    // take back an erase asked for earlier.
    w->invalid = true;
    if (erase) w->erase = true;
    UiWake();
    return 1;
}

int WindowUpdate(WindowHandle window) {
    Window* w = WindowFromHandle(window);
    if (!w) return 0;
    if (w->invalid && WindowEffectivelyVisible(w)) {
        // Cleared before the message, so that a procedure invalidating its window while painting
        // gets another paint, and a nested update does not paint again without cause.
        w->invalid = false;
        MessageSend(w, MSG_PAINT, 0, 0);
    }
    return 1;
}

// ---- Properties --------------------------------------------------------------------------
int WindowSetText(WindowHandle window, const char* text) {
    Window* w = WindowFromHandle(window);
    if (!w) return 0;
    w->text = text ? text : "";
    if (!w->parent) Ui().backend->windowTitle(w);
    MessageSend(w, MSG_SET_TEXT, 0, reinterpret_cast<intptr_t>(w->text.c_str()));
    return 1;
}
int WindowGetText(WindowHandle window, char* out, int n) {
    Window* w = WindowFromHandle(window);
    if (!out || n <= 0) return 0;
    if (!w) {
        out[0] = 0;
        return 0;
    }
    // One byte is kept for the terminator: "Hello" into n = 4 gives "Hel" and returns 3.
    int len = std::min(static_cast<int>(w->text.size()), n - 1);
    std::memcpy(out, w->text.data(), static_cast<size_t>(len));
    out[len] = 0;
    return len;
}
int WindowGetTextLength(WindowHandle window) {
    Window* w = WindowFromHandle(window);
    return w ? static_cast<int>(w->text.size()) : 0;
}

WindowHandle WindowGetParent(WindowHandle window) {
    Window* w = WindowFromHandle(window);
    return w ? w->parent : nullptr;
}
WindowHandle WindowGetOwner(WindowHandle window) {
    Window* w = WindowFromHandle(window);
    // The owner is looked up again, so one that is no longer alive is reported as none.
    return w && WindowFromHandle(w->owner) ? w->owner : nullptr;
}
WindowHandle WindowGetRoot(WindowHandle window) {
    Window* w = WindowFromHandle(window);
    return w ? w->root : nullptr;
}
WindowHandle WindowGetChild(WindowHandle parent, intptr_t id) {
    Window* w = WindowFromHandle(parent);
    if (!w) return nullptr;
    // Looks at direct children from the top down, so with equal ids the highest one is found.
    for (Window* c : w->children)
        if (c->id == id) return c;
    return nullptr;
}
intptr_t WindowGetId(WindowHandle window) {
    Window* w = WindowFromHandle(window);
    return w ? w->id : 0;
}
uint32_t WindowGetStyle(WindowHandle window) {
    Window* w = WindowFromHandle(window);
    return w ? w->style : 0;
}
uint32_t WindowGetExStyle(WindowHandle window) {
    Window* w = WindowFromHandle(window);
    return w ? w->exStyle : 0;
}
const char* WindowGetClassName(WindowHandle window) {
    Window* w = WindowFromHandle(window);
    return w ? w->cls->name.c_str() : "";
}
int WindowGetChildren(WindowHandle parent, WindowHandle* out, int n) {
    Window* w = WindowFromHandle(parent);
    if (!w) return 0;
    // Returns how many children there are, not how many were written: with 5 children and n = 3,
    // three handles are filled in and the result is 5. A larger result tells the caller to come
    // back with more room.
    int count = static_cast<int>(w->children.size());
    for (int i = 0; i < count && i < n; ++i) out[i] = w->children[static_cast<size_t>(i)];
    return count;
}

namespace {
// Declared bytes bound 32-bit values; a pointer may take the place of one 32-bit slot (the
// storage has room for the wider pointer).
bool LongFits(const Window* w, int offset) {
    // With 8 bytes declared, offsets 0 to 4 pass and 5 fails, as 5 + 4 = 9. Offsets need not be
    // multiples of 4; the callers use memcpy, which has no alignment demands.
    return offset >= 0 && offset + 4 <= w->cls->windowExtraBytes;
}
}  // namespace

int32_t WindowGetLong(WindowHandle window, int offset) {
    Window* w = WindowFromHandle(window);
    if (!w || !LongFits(w, offset)) return 0;
    int32_t v;
    std::memcpy(&v, w->extra.data() + offset, 4);
    return v;
}
int32_t WindowSetLong(WindowHandle window, int offset, int32_t value) {
    Window* w = WindowFromHandle(window);
    if (!w || !LongFits(w, offset)) return 0;
    int32_t old;
    std::memcpy(&old, w->extra.data() + offset, 4);
    std::memcpy(w->extra.data() + offset, &value, 4);
    return old;
}
void* WindowGetPointer(WindowHandle window, int offset) {
    Window* w = WindowFromHandle(window);
    if (!w || !LongFits(w, offset)) return nullptr;
    void* v;
    std::memcpy(&v, w->extra.data() + offset, sizeof v);
    return v;
}
void* WindowSetPointer(WindowHandle window, int offset, void* value) {
    Window* w = WindowFromHandle(window);
    if (!w || !LongFits(w, offset)) return nullptr;
    void* old;
    std::memcpy(&old, w->extra.data() + offset, sizeof old);
    std::memcpy(w->extra.data() + offset, &value, sizeof value);
    return old;
}
intptr_t WindowGetUserData(WindowHandle window) {
    Window* w = WindowFromHandle(window);
    return w ? w->userData : 0;
}
intptr_t WindowSetUserData(WindowHandle window, intptr_t value) {
    Window* w = WindowFromHandle(window);
    if (!w) return 0;
    intptr_t old = w->userData;
    w->userData = value;
    return old;
}

// ---- Focus, activation, capture ----------------------------------------------------------
WindowHandle WindowSetFocus(WindowHandle window) {
    UiState& ui = Ui();
    Window* w = window ? WindowFromHandle(window) : nullptr;
    if (window && !w) return nullptr;
    if (w && (!w->enabled || !w->root->enabled)) return nullptr;
    Window* old = ui.focus;
    if (w == old) return old;
    if (w && ui.active != w->root) {
        Window* root = w->root;
        if (ui.active && ui.active != root) MessageSend(ui.active, MSG_ACTIVATE, 0, 0);
        ui.active = root;
        Raise(root);
        ui.backend->windowActivate(root);
        MessageSend(root, MSG_ACTIVATE, 1, 0);
        // The activation messages above may have destroyed the target.
        if (!w->alive) return old;
    }
    // Set before the messages, so that both procedures see the new state. lastFocus is what
    // WindowActivate gives the focus back to later.
    ui.focus = w;
    if (w) w->root->lastFocus = w;
    if (old && old->alive) MessageSend(old, MSG_FOCUS_LOST, reinterpret_cast<uintptr_t>(w), 0);
    // The loser hears first and may move the focus on in its handler; in that case w did not keep
    // it and is not told that it has.
    if (w && w->alive && ui.focus == w)
        MessageSend(w, MSG_FOCUS_GAINED, reinterpret_cast<uintptr_t>(old && old->alive ? old : nullptr), 0);
    return old && old->alive ? old : nullptr;
}

WindowHandle WindowGetFocus() { return Ui().focus; }

WindowHandle WindowActivate(WindowHandle window) {
    UiState& ui = Ui();
    Window* w = WindowFromHandle(window);
    if (!w) return nullptr;
    w = w->root;
    Window* old = ui.active;
    if (!w->enabled) return old;
    // Already active: it is raised and gets the focus if that lies elsewhere, but no activation
    // message is sent again.
    if (old == w) {
        Raise(w);
        ui.backend->windowActivate(w);
        if (!ui.focus || ui.focus->root != w) WindowSetFocus(w);
        return old;
    }
    if (old) MessageSend(old, MSG_ACTIVATE, 0, 0);
    if (!w->alive) return old;
    // Set before WindowSetFocus is called below, which would otherwise find a different active
    // window and run an activation of its own.
    ui.active = w;
    Raise(w);
    ui.backend->windowActivate(w);
    MessageSend(w, MSG_ACTIVATE, 1, 0);
    // The procedure may have destroyed the window or activated another one; the focus then is no
    // longer this call's to set.
    if (!w->alive || ui.active != w) return old;
    if (!ui.focus || ui.focus->root != w) {
        Window* target = w->lastFocus && w->lastFocus->alive && WindowEffectivelyVisible(w->lastFocus)
                             ? w->lastFocus
                             : w;
        WindowSetFocus(target);
    }
    return old;
}

WindowHandle WindowGetActive() { return Ui().active; }

WindowHandle WindowCaptureMouse(WindowHandle window) {
    UiState& ui = Ui();
    Window* w = WindowFromHandle(window);
    Window* old = ui.capture;
    // A null or dead handle does not release the capture; it just returns the present holder.
    if (!w) return old;
    ui.capture = w;
    ui.backend->captureMouse(w->root, true);
    if (old && old != w && old->alive) MessageSend(old, MSG_CAPTURE_CHANGED, 0, reinterpret_cast<intptr_t>(w));
    return old;
}

int WindowReleaseCapture() {
    UiState& ui = Ui();
    if (ui.capture) {
        Window* old = ui.capture;
        // Cleared before the message, so a handler that asks finds no capture, and one that
        // releases again does nothing.
        ui.capture = nullptr;
        ui.backend->captureMouse(old->root, false);
        if (old->alive) MessageSend(old, MSG_CAPTURE_CHANGED, 0, 0);
    }
    return 1;
}

WindowHandle WindowGetCapture() { return Ui().capture; }
